/*
 * Makes an image file with a file system, ties it to a kernel loop device and mounts that device,
 * reporting failure as text and success as an empty string. The calls go in that order, and
 * Remount needs a mount already in place. device_ and mounted_ record what has to be undone, and
 * the destructor undoes it in reverse.
 */
#include "e2e/rigs/loop_device.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "e2e/runner/child_process.h"

namespace tolvane::e2e {
namespace {

std::string Why(const std::string& what) { return what + " (" + std::strerror(errno) + ")"; }

}  // namespace

LoopDevice::~LoopDevice() {
  // The mount goes first, since it keeps the device in use.
  Unmount();
  if (device_.empty()) return;
  const int fd = open(device_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd != -1) {
    ioctl(fd, LOOP_CLR_FD, 0);
    close(fd);
  }
}

std::string LoopDevice::Attach(const std::string& image) {
  const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control == -1) return Why("no loop device can be made here: /dev/loop-control");
  const int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
  if (backing == -1) {
    close(control);
    return Why("the image " + image + " cannot be opened");
  }
  std::string why = "no free loop device";
  // Another process may take the free device first: then the next one.
  for (int tries = 0; tries < 16 && device_.empty(); ++tries) {
    // This names a free device without reserving it, so LOOP_SET_FD below can still fail; device_
    // then stays empty and the loop asks again, up to 16 times.
    const int number = ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) {
      why = Why("no free loop device");
      break;
    }
    const std::string path = "/dev/loop" + std::to_string(number);
    const int device = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (device == -1) {
      why = Why(path + " cannot be opened");
      continue;
    }
    if (ioctl(device, LOOP_SET_FD, backing) == 0) device_ = path;
    close(device);
  }
  // An attached loop device holds its own reference to the image, so this descriptor can go.
  close(backing);
  close(control);
  return device_.empty() ? why : "";
}

std::string LoopDevice::Mount(const std::string& type, const std::string& path) {
  mkdir(path.c_str(), 0755);
  if (mount(device_.c_str(), path.c_str(), type.c_str(), 0, nullptr) == -1) {
    return Why(type + " on " + device_ + " cannot be mounted");
  }
  type_ = type;
  mount_point_ = path;
  mounted_ = true;
  return "";
}

std::string LoopDevice::Remount() {
  // A plain unmount fails while files are open; a lazy one would succeed and could leave the old
  // cache in use.
  if (!mounted_ || umount2(mount_point_.c_str(), 0) == -1) return Why("cannot unmount");
  mounted_ = false;
  return Mount(type_, mount_point_);
}

void LoopDevice::Unmount() {
  if (!mounted_) return;
  umount2(mount_point_.c_str(), MNT_DETACH);
  mounted_ = false;
}

std::string MakeFileSystemImage(const std::string& image, long long bytes,
                                const std::string& type) {
  const int fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd == -1 || ftruncate(fd, bytes) == -1) {
    const std::string why = Why("the image " + image + " cannot be made");
    if (fd != -1) close(fd);
    return why;
  }
  close(fd);
  const std::string mkfs = "mkfs." + type;
  // With the e2fsprogs tools, -F accepts a regular file in place of a block device.
  if (RunQuietly({mkfs, "-q", "-F", image}) != 0) {
    return mkfs + " failed or is missing (apt-get install e2fsprogs)";
  }
  return "";
}

}  // namespace tolvane::e2e
