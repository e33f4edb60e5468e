// A drive served over the network block device protocol: nbdkit serves it on a socket in
// the test's folder, and nbdfuse mounts it as a file through FUSE, read-only unless the
// test asks to write. The test picks the server's plugin and filters, may kill the server
// in the middle of a copy, and stops both; every mount and process is taken away when the
// drive goes out of scope, or by the clean-up watcher when the test process is killed.

#ifndef TOLVANE_TESTS_E2E_NBD_DRIVE_H_
#define TOLVANE_TESTS_E2E_NBD_DRIVE_H_

#include <string>
#include <vector>

namespace tolvane::e2e {

class NbdDrive final {
 public:
  // The drive's socket, logs and mount point are named after `name` in `folder`.
  explicit NbdDrive(const std::string& folder, const std::string& name = "drive")
      : folder_(folder), name_(name) {}
  NbdDrive(const NbdDrive&) = delete;
  NbdDrive& operator=(const NbdDrive&) = delete;
  ~NbdDrive() { Stop(); }

  // Why this machine cannot have the drive, or "".
  static std::string Unavailable();

  enum class Access { kReadOnly, kReadWrite };
  // Starts nbdkit with `server` (its plugin, filters and their parameters) and mounts its
  // export. Returns "" once the file can be read, otherwise what went wrong.
  std::string Start(const std::vector<std::string>& server, Access access = Access::kReadOnly);
  // Kills the server at once, as a crash or a cut cable would.
  void KillServer();
  // Unmounts the drive and ends both processes.
  void Stop();

  // The served file's path.
  std::string FilePath() const { return MountPoint() + "/file"; }
  // What the server wrote on its standard error since it was started.
  std::string ServerLog() const;

 private:
  std::string Named(const std::string& suffix) const { return folder_ + "/" + name_ + suffix; }
  std::string MountPoint() const { return Named(""); }

  std::string folder_;
  std::string name_;
  int server_ = -1;
  int fuse_ = -1;
};

}  // namespace tolvane::e2e

#endif  // TOLVANE_TESTS_E2E_NBD_DRIVE_H_
