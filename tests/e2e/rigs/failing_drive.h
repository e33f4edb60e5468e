// A drive that fails on request, for end-to-end tests on real kernel paths: the test file
// system tests/failing_fs mounted in the test's folder, serving one backing file as
// "source". Its control file decides how it misbehaves (see failing_fs.cc for the keys)
// and may be replaced while a copy runs. The drive is started and stopped by the test;
// where FUSE cannot be used, Mount says why and the test skips.

#ifndef TOLVANE_TESTS_E2E_FAILING_DRIVE_H_
#define TOLVANE_TESTS_E2E_FAILING_DRIVE_H_

#include <string>
#include <vector>

namespace tolvane::e2e {

class FailingDrive final {
 public:
  FailingDrive() = default;
  FailingDrive(const FailingDrive&) = delete;
  FailingDrive& operator=(const FailingDrive&) = delete;
  ~FailingDrive() { Unmount(); }

  // Mounts the file system at `mountpoint` (made if absent), serving `backing` under the
  // rules in `control` (a path; the file may be absent: no failures). Returns "" once the
  // mount is in place, otherwise why this machine cannot have it.
  std::string Mount(const std::string& backing, const std::string& control,
                    const std::string& mountpoint);
  // Replaces the control file whole, so the file system never reads half of it.
  void SetControl(const std::string& lines);
  // The served file's path.
  std::string SourcePath() const { return mountpoint_ + "/source"; }
  // The writable file the drive serves when the file `backing` + ".dest" existed at the
  // mount; its bytes are kept there.
  std::string DestPath() const { return mountpoint_ + "/dest"; }
  // The requests the drive received since the mount, one "REQUEST PATH" line each, in order.
  std::vector<std::string> Requests() const;
  // Takes the mount away, also one whose daemon has ended, and waits for the daemon.
  void Unmount();

 private:
  std::string control_;
  std::string mountpoint_;
  int daemon_ = -1;
};

// The path of the file system's binary, or "" when it was not built (no libfuse3).
std::string FailingFsBinary();

}  // namespace tolvane::e2e

#endif  // TOLVANE_TESTS_E2E_FAILING_DRIVE_H_
