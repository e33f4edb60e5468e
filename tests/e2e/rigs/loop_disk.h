// A disk that fails as a real one does, without a kernel module: an image file served by
// nbdkit (whose filters add errors and delays), mounted as a file through nbdfuse and
// attached to a loop device that reads and writes it directly, past the page cache. A
// file system on the loop device sees every error the server sends; killing the server is
// pulling the stick. Plugging the same image in again makes a new server, file and loop
// device, so nothing comes from what the old ones cached.

#ifndef TOLVANE_TESTS_E2E_LOOP_DISK_H_
#define TOLVANE_TESTS_E2E_LOOP_DISK_H_

#include <string>
#include <vector>

#include "e2e/rigs/nbd_drive.h"

namespace tolvane::e2e {

class LoopDisk final {
 public:
  // The disk's server, file and logs are named after `name` in `folder`.
  LoopDisk(const std::string& folder, const std::string& name) : drive_(folder, name) {}
  LoopDisk(const LoopDisk&) = delete;
  LoopDisk& operator=(const LoopDisk&) = delete;
  ~LoopDisk() { Unplug(); }

  // Why this machine cannot have the disk, or "".
  static std::string Unavailable();

  // Serves `image` through nbdkit with `filters` (each "--filter=NAME") and their
  // `parameters`, and attaches the loop device. Returns "" once the device is there,
  // otherwise what went wrong.
  std::string Plug(const std::string& image, const std::vector<std::string>& filters = {},
                   const std::vector<std::string>& parameters = {},
                   NbdDrive::Access access = NbdDrive::Access::kReadWrite);
  // The loop device, "/dev/loopN".
  const std::string& Device() const { return device_; }
  // Kills the server at once: from here on every request to the device fails.
  void Pull() { drive_.KillServer(); }
  // Detaches the loop device (at its last close, when a file system still holds it) and
  // stops the file and the server.
  void Unplug();
  std::string ServerLog() const { return drive_.ServerLog(); }

 private:
  NbdDrive drive_;
  std::string device_;
};

}  // namespace tolvane::e2e

#endif  // TOLVANE_TESTS_E2E_LOOP_DISK_H_
