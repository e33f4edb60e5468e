// A drive served over the network block device protocol: nbdkit serves it on a socket in
// the test's folder, and nbdfuse mounts it read-only as a file through FUSE. The test
// picks the server's plugin and filters, may kill the server in the middle of a copy,
// and stops both; every mount and process is taken away when the drive goes out of scope.

#ifndef TOLVANE_TESTS_E2E_NBD_DRIVE_H_
#define TOLVANE_TESTS_E2E_NBD_DRIVE_H_

#include <string>
#include <vector>

namespace tolvane::e2e {

class NbdDrive final {
 public:
  explicit NbdDrive(const std::string& folder) : folder_(folder) {}
  NbdDrive(const NbdDrive&) = delete;
  NbdDrive& operator=(const NbdDrive&) = delete;
  ~NbdDrive() { Stop(); }

  // Why this machine cannot have the drive, or "".
  static std::string Unavailable();

  // Starts nbdkit with `server` (its plugin, filters and their parameters) and mounts its
  // export. Returns "" once the file can be read, otherwise what went wrong.
  std::string Start(const std::vector<std::string>& server);
  // Kills the server at once, as a crash or a cut cable would.
  void KillServer();
  // Unmounts the drive and ends both processes.
  void Stop();

  // The served file's path.
  std::string SourcePath() const { return folder_ + "/drive/source"; }
  // What the server wrote on its standard error since it was started.
  std::string ServerLog() const;

 private:
  std::string folder_;
  int server_ = -1;
  int fuse_ = -1;
};

}  // namespace tolvane::e2e

#endif  // TOLVANE_TESTS_E2E_NBD_DRIVE_H_
