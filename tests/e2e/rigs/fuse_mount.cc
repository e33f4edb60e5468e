/*
 * Helpers for tests that run a FUSE daemon as a child process: they probe the device, start the
 * daemon with its output in a file, look for its mount, detach that mount and reap the child. They
 * share no state, so the caller keeps the pid and the mount path and passes them back in. Waiting
 * is done by polling against a steady-clock deadline.
 */
#include "e2e/rigs/fuse_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/runner/child_process.h"

namespace tolvane::e2e {

using namespace std::chrono_literals;

std::string FuseUnavailable(const std::string& who) {
  const int device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (device == -1) {
    return std::string("/dev/fuse cannot be opened (") + std::strerror(errno) + "): " + who +
           " need FUSE";
  }
  close(device);
  return "";
}

int SpawnWithLog(const std::vector<std::string>& words, const std::string& log) {
  const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int pid = StartChild({.argv = words, .streams = {null_in, log_fd, log_fd}});
  close(null_in);
  close(log_fd);
  return pid;
}

bool IsMounted(const std::string& mountpoint) {
  std::ifstream mounts("/proc/self/mounts");
  for (std::string device, point, rest; mounts >> device >> point && std::getline(mounts, rest);) {
    if (point == mountpoint) return true;
  }
  return false;
}

void DetachMount(const std::string& mountpoint) {
  if (mountpoint.empty() || !IsMounted(mountpoint)) return;
  if (umount2(mountpoint.c_str(), MNT_DETACH) == 0) return;
  RunQuietly({"fusermount3", "-u", "-z", mountpoint});
}

bool AwaitExit(int pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    // WNOHANG gives 0 while the child runs. The check happens once even with a zero limit; a pid
    // reaped earlier gives -1, so the wait runs out and returns false.
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(5ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

void EndChild(int pid, std::chrono::milliseconds limit) {
  // A pid of -1 must stop here, because kill would take it as every process it may signal.
  if (pid == -1 || AwaitExit(pid, limit)) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tolvane::e2e
