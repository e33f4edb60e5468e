/*
 * Mounts a tmpfs of limited size, so that writes there can run out of space, and detaches it
 * again.
 */
#include "e2e/small_disk.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tolvane::e2e {

std::string SmallDisk::Mount(const std::string& path, std::size_t bytes) {
  mkdir(path.c_str(), 0755);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == -1) {
    return std::string("a tmpfs cannot be mounted here (") + std::strerror(errno) +
           "): the full-disk tests need root or CAP_SYS_ADMIN";
  }
  // Set only once the mount succeeded; while it is empty, Unmount does nothing.
  path_ = path;
  return "";
}

void SmallDisk::Unmount() {
  if (path_.empty()) return;
  // Detaches even while a file there is open, where a plain unmount fails with EBUSY.
  umount2(path_.c_str(), MNT_DETACH);
  path_.clear();
}

}  // namespace tolvane::e2e
