/*
 * Starts the test file system as a child process and polls until the mount appears, the child ends
 * or 10 s pass. The daemon's log, named after the mount point, serves both as the failure text of
 * Mount and as the list that Requests reads. SetControl writes to the path that Mount stored, so
 * Mount comes first.
 */
#include "e2e/rigs/failing_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <fstream>
#include <thread>

#include "e2e/rigs/fuse_mount.h"

namespace tolvane::e2e {

using namespace std::chrono_literals;

std::string FailingFsBinary() { return TOLVANE_FAILING_FS; }

std::string FailingDrive::Mount(const std::string& backing, const std::string& control,
                                const std::string& mountpoint) {
  if (FailingFsBinary().empty()) {
    return "the test file system was not built: libfuse3-dev was missing at configure time";
  }
  if (const std::string why = FuseUnavailable("the failing-drive tests"); !why.empty()) {
    return why;
  }
  mkdir(mountpoint.c_str(), 0755);
  control_ = control;
  mountpoint_ = mountpoint;
  const std::string log = mountpoint + ".log";

  // -f: stay in the foreground, so the test owns the daemon; -s: one request at a time.
  const int pid =
      SpawnWithLog({FailingFsBinary(), backing, control, mountpoint, "-f", "-s"}, log);
  daemon_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (IsMounted(mountpoint)) return "";
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      // The waitpid above has reaped the child, and the system may give its pid to another
      // process, so the number is dropped.
      daemon_ = -1;
      return "the test file system could not be mounted: " + ReadAll(log);
    }
    std::this_thread::sleep_for(5ms);
  }
  Unmount();
  return "the test file system did not appear within 10 s";
}

void FailingDrive::SetControl(const std::string& lines) {
  const std::string fresh = control_ + ".new";
  // The unnamed stream is closed at the end of this statement, so the lines are written out before
  // the rename puts them in place.
  std::ofstream(fresh, std::ios::trunc) << lines;
  std::rename(fresh.c_str(), control_.c_str());
}

std::vector<std::string> FailingDrive::Requests() const {
  std::ifstream log(mountpoint_ + ".log");
  std::vector<std::string> requests;
  for (std::string line; std::getline(log, line);) requests.push_back(line);
  return requests;
}

void FailingDrive::Unmount() {
  DetachMount(mountpoint_);
  EndChild(daemon_, 5000ms);
  daemon_ = -1;
}

}  // namespace tolvane::e2e
