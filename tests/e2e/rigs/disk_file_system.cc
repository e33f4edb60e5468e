#include "e2e/rigs/disk_file_system.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "e2e/runner/child_process.h"
#include "e2e/rigs/fuse_mount.h"
#include "e2e/rigs/janitor.h"

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kMiB = 1 << 20;

bool HasCommand(const std::string& name) {
  return RunQuietly({"sh", "-c", "command -v \"$0\"", name}) == 0;
}

bool KernelHas(const std::string& type) {
  const std::string types = ReadAll("/proc/filesystems");
  return types.find("\t" + type + "\n") != std::string::npos;
}

}  // namespace

// Every inode table and the journal are written when the image is made, not later by a
// kernel thread on a device that may be failing by then.
const FileSystemKind& Ext4() {
  static const FileSystemKind kind{
      "ext4", 64 * kMiB,
      {"mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0,nodiscard"},
      "ext4", {}, {}, {"e2fsck", "-f", "-y"}, true};
  return kind;
}

// XFS takes no image under 300 MiB; replaying its log on the next mount is its repair.
const FileSystemKind& Xfs() {
  static const FileSystemKind kind{"XFS", 320 * kMiB, {"mkfs.xfs", "-q", "-f", "-K"}, "xfs",
                                   {}, {}, {}, true};
  return kind;
}

// Btrfs writes a new tree for every change and needs no repair after a pull.
const FileSystemKind& Btrfs() {
  static const FileSystemKind kind{"Btrfs", 160 * kMiB, {"mkfs.btrfs", "-q", "-f", "-K"},
                                   "btrfs", {}, {}, {}, true};
  return kind;
}

const FileSystemKind& ExFat() {
  static const FileSystemKind kind{"exFAT", 64 * kMiB, {"mkfs.exfat"}, "",
                                   {"mount.exfat-fuse", "-d"}, {"mount.exfat-fuse", "-d", "-o", "ro"},
                                   {"fsck.exfat", "-y"}, false};
  return kind;
}

// Blocks reach ntfs-3g whole rather than in 4 KiB pieces.
const FileSystemKind& Ntfs() {
  static const FileSystemKind kind{"NTFS", 64 * kMiB, {"mkfs.ntfs", "-q", "-F", "-f"}, "",
                                   {"ntfs-3g", "-o", "no_detach,big_writes"},
                                   {"ntfs-3g", "-o", "no_detach,ro"}, {"ntfsfix", "-d"}, false};
  return kind;
}

// The kernel's FAT driver is a module that a machine without modules lacks; fusefat writes
// only with its experimental rw+ option. While the device fails some reads, fusefat
// answers reads of the file with its bytes five sectors (2,560 bytes) further on, and no
// error; the loop device under it never does: it fails, reads short, or gives the image's
// own bytes. A copy through it may then be of the source's size and not the source, which
// no program that reads the file can know.
const FileSystemKind& Fat32() {
  static const FileSystemKind kind{
      "FAT32", 64 * kMiB, {"mkfs.vfat", "-F", "32"}, "",
      {"fusefat", "-f", "-o", "rw+"}, {"fusefat", "-f", "-o", "ro"},
      {"fsck.vfat", "-a", "-w"}, false,
      "while the device fails reads, fusefat answers reads of the file with its bytes "
      "2,560 bytes further on and no error: no program can copy a true beginning through it"};
  return kind;
}

std::string Unavailable(const FileSystemKind& kind) {
  if (geteuid() != 0) return std::string("formatting and mounting ") + kind.name + " takes root";
  if (!HasCommand(kind.make.front())) {
    return kind.make.front() + " is missing: " + kind.name + " cannot be made";
  }
  if (*kind.kernel_type != '\0') {
    if (!KernelHas(kind.kernel_type)) {
      return std::string("the kernel has no ") + kind.name +
             " driver (not in /proc/filesystems; no modules can be loaded here)";
    }
    return "";
  }
  if (!HasCommand(kind.driver.front())) {
    return kind.driver.front() + " is missing: " + kind.name + " cannot be mounted";
  }
  return FuseUnavailable(std::string("the ") + kind.name + " mounts");
}

std::string MakeFileSystem(const FileSystemKind& kind, const std::string& image) {
  const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool sized = fd != -1 && ftruncate(fd, kind.image_bytes) == 0;
  if (fd != -1) close(fd);
  if (!sized) return "the image " + image + " cannot be made";
  // The tool's own words, both streams, go into the failure. A tool that checks whether
  // the image is mounted reads every loop device's state, which another test's loop device
  // may change under it: mkfs.btrfs failed once in a full parallel run, on a plain image it
  // made at once on its own. So it is given three tries.
  std::vector<std::string> make = {"sh", "-c", "\"$@\" 2>&1", "sh"};
  make.insert(make.end(), kind.make.begin(), kind.make.end());
  make.push_back(image);
  std::string said;
  for (int tries = 0; tries < 3; ++tries) {
    if (tries > 0) std::this_thread::sleep_for(200ms);
    said.clear();
    if (RunForOutput(make, &said) == 0) return "";
  }
  return kind.make.front() + " failed on " + image + ": " + said;
}

std::string MountedFileSystem::Mount(const FileSystemKind& kind, const std::string& device,
                                     const std::string& mountpoint, bool read_only) {
  Unmount();
  mkdir(mountpoint.c_str(), 0755);
  if (*kind.kernel_type != '\0') {
    if (mount(device.c_str(), mountpoint.c_str(), kind.kernel_type, read_only ? MS_RDONLY : 0,
              nullptr) != 0) {
      return std::string("mounting ") + kind.name + " failed: " + std::strerror(errno);
    }
    mountpoint_ = mountpoint;
    janitor::HoldMount(mountpoint_);
    return "";
  }
  std::vector<std::string> words = read_only ? kind.read_only : kind.driver;
  words.insert(words.end(), {device, mountpoint});
  const std::string log = mountpoint + ".log";
  daemon_ = SpawnWithLog(words, log);
  janitor::HoldProcess(daemon_);
  mountpoint_ = mountpoint;
  janitor::HoldMount(mountpoint_);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!IsMounted(mountpoint)) {
    if (std::chrono::steady_clock::now() > deadline || AwaitExit(daemon_, 5ms)) {
      janitor::ReleaseProcess(daemon_);
      daemon_ = -1;
      Unmount();
      return words.front() + " did not mount " + kind.name + ": " + ReadAll(log);
    }
  }
  return "";
}

void MountedFileSystem::Unmount() {
  if (mountpoint_.empty()) return;
  if (daemon_ == -1) {
    // The kernel's driver writes back first; where the device is gone that fails at once.
    const int fd = open(mountpoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd != -1) {
      syncfs(fd);
      close(fd);
    }
  }
  // A FUSE daemon writes back when it is told of the unmount, and then ends.
  if (umount2(mountpoint_.c_str(), 0) != 0) DetachMount(mountpoint_);
  janitor::ReleaseMount(mountpoint_);
  if (daemon_ != -1) {
    EndChild(daemon_, 10000ms);
    janitor::ReleaseProcess(daemon_);
    daemon_ = -1;
  }
  mountpoint_.clear();
}

}  // namespace tolvane::e2e
