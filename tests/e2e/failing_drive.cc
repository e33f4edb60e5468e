/*
 * Runs a FUSE file system for a test as a child process. Mount forks the daemon and polls the
 * mount table until the mountpoint appears; SetControl and Requests then work on the control file
 * and the log through paths that Mount stored. Unmount detaches the mount before it waits for the
 * daemon, and kills a daemon that lingers.
 */
#include "e2e/failing_drive.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

// Looked up in the mount table, not with stat: a stat would be a request to the drive.
bool IsMounted(const std::string& mountpoint) {
  std::ifstream mounts("/proc/self/mounts");
  for (std::string device, point, rest; mounts >> device >> point && std::getline(mounts, rest);) {
    if (point == mountpoint) return true;
  }
  return false;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits up to `limit` for the process to end; true when it has.
bool AwaitExit(int pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    // A match also reaps the child, so its pid must not be waited for or signalled afterwards.
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(5ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace

std::string FailingFsBinary() { return TOLVANE_FAILING_FS; }

// Returns an empty string once mounted, otherwise the reason.
std::string FailingDrive::Mount(const std::string& backing, const std::string& control,
                                const std::string& mountpoint) {
  if (FailingFsBinary().empty()) {
    return "the test file system was not built: libfuse3-dev was missing at configure time";
  }
  const int device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (device == -1) {
    return std::string("/dev/fuse cannot be opened (") + std::strerror(errno) +
           "): the failing-drive tests need FUSE";
  }
  close(device);
  mkdir(mountpoint.c_str(), 0755);
  control_ = control;
  mountpoint_ = mountpoint;
  const std::string log = mountpoint + ".log";

  const int pid = fork();
  if (pid == 0) {
    const int null_in = open("/dev/null", O_RDONLY);
    const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null_in, 0);
    dup2(log_fd, 1);
    dup2(log_fd, 2);
    // Drops what was inherited from the test, and the two originals whose copies now sit on 0 to
    // 2.
    for (int fd = 3; fd < 256; ++fd) close(fd);
    // -f: stay in the foreground, so the test owns the daemon; -s: one request at a time.
    execl(FailingFsBinary().c_str(), "failing_fs", backing.c_str(), control.c_str(),
          mountpoint.c_str(), "-f", "-s", static_cast<char*>(nullptr));
    // Reached only when execl fails; unlike exit, it does not run the test's atexit handlers or
    // flush its copied buffers.
    _exit(127);
  }
  daemon_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (IsMounted(mountpoint)) return "";
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      // Already reaped above, so Unmount must not touch this pid.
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
  // The temporary stream closes at the end of this statement, so the rename puts a fully written
  // file in place and a reader sees either the old lines or the new.
  std::ofstream(fresh, std::ios::trunc) << lines;
  std::rename(fresh.c_str(), control_.c_str());
}

std::vector<std::string> FailingDrive::Requests() const {
  // Holds all the daemon's standard output and error, emptied by each Mount.
  std::ifstream log(mountpoint_ + ".log");
  std::vector<std::string> requests;
  for (std::string line; std::getline(log, line);) requests.push_back(line);
  return requests;
}

void FailingDrive::Unmount() {
  if (!mountpoint_.empty() && IsMounted(mountpoint_) &&
      umount2(mountpoint_.c_str(), MNT_DETACH) == -1) {
    // Without the right to unmount, the setuid helper does it.
    const std::string command = "fusermount3 -u -z '" + mountpoint_ + "' 2>/dev/null";
    [[maybe_unused]] const int ignored = std::system(command.c_str());
  }
  if (daemon_ != -1 && !AwaitExit(daemon_, 5000ms)) {
    kill(daemon_, SIGKILL);
    waitpid(daemon_, nullptr, 0);
  }
  // A later call then finds no daemon to wait for.
  daemon_ = -1;
}

}  // namespace tolvane::e2e
