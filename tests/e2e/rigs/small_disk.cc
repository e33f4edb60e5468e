#include "e2e/rigs/small_disk.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "e2e/runner/harness.h"

namespace tolvane::e2e {
namespace {

// Moves this process, once, into a mount namespace of its own, whose mounts only it and
// its children see and which the system takes down with its last process: a tmpfs mounted
// there goes when the tests end however they end, stopped by a timeout or Ctrl-C too. Not
// for the Windows build: the Wine server opens the program's files, and it may have been
// started outside. False where no namespace can be had; the mount then stays until Unmount.
bool InMountNamespaceOfOurOwn() {
  static const bool own = !TestingWindowsBuild() && unshare(CLONE_NEWNS) == 0 &&
                          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return own;
}

}  // namespace

std::string SmallDisk::Mount(const std::string& path, std::size_t bytes) {
  mkdir(path.c_str(), 0755);
  InMountNamespaceOfOurOwn();
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == -1) {
    return std::string("a tmpfs cannot be mounted here (") + std::strerror(errno) +
           "): the full-disk tests need root or CAP_SYS_ADMIN";
  }
  path_ = path;
  return "";
}

void SmallDisk::Unmount() {
  if (path_.empty()) return;
  umount2(path_.c_str(), MNT_DETACH);
  path_.clear();
}

}  // namespace tolvane::e2e
