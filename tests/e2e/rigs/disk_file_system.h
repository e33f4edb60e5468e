// The file systems the media tests put on a disk (tests/e2e/rigs/loop_disk.h), each with the
// tools that format and mend it and the driver that mounts it: the kernel's own (ext4,
// XFS, Btrfs) or a FUSE daemon started by the test (exFAT through exfat-fuse, NTFS through
// ntfs-3g, FAT32 through fusefat). Where this machine cannot have one, Unavailable says
// why and its tests skip.

#ifndef TOLVANE_TESTS_E2E_DISK_FILE_SYSTEM_H_
#define TOLVANE_TESTS_E2E_DISK_FILE_SYSTEM_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::e2e {

struct FileSystemKind {
  const char* name;
  std::int64_t image_bytes;            // an image its tools accept, with room to spare
  std::vector<std::string> make;       // formats the device appended to it
  const char* kernel_type;             // mount(2)'s type, or "" for a FUSE driver
  std::vector<std::string> driver;     // the FUSE daemon in the foreground, writable...
  std::vector<std::string> read_only;  // ...and read-only; device and mount point follow
  std::vector<std::string> repair;     // mends the device appended after a pull, or {}
  // A journal writes a file's size only after its data: after a pull the size never
  // covers bytes that did not reach the device.
  bool size_follows_data;
  // Why the driver's reads cannot be trusted while the device fails some reads and
  // serves others (it answers with other bytes of the file, and no error), or nullptr.
  const char* untrue_reads_under_read_errors = nullptr;
};

const FileSystemKind& Ext4();
const FileSystemKind& Xfs();
const FileSystemKind& Btrfs();
const FileSystemKind& ExFat();
const FileSystemKind& Ntfs();
const FileSystemKind& Fat32();

// Why this machine cannot format or mount `kind`, or "".
std::string Unavailable(const FileSystemKind& kind);

// Formats the image file `image` (made at the kind's size) as `kind`; "" or what failed.
std::string MakeFileSystem(const FileSystemKind& kind, const std::string& image);

// A file system of one kind mounted from a device in the test's folder; unmounted when it
// goes out of scope, or by the clean-up watcher when the test process is killed.
class MountedFileSystem final {
 public:
  MountedFileSystem() = default;
  MountedFileSystem(const MountedFileSystem&) = delete;
  MountedFileSystem& operator=(const MountedFileSystem&) = delete;
  ~MountedFileSystem() { Unmount(); }

  // Mounts `device` at `mountpoint` (made if absent). Returns "" once it is mounted,
  // otherwise what went wrong.
  std::string Mount(const FileSystemKind& kind, const std::string& device,
                    const std::string& mountpoint, bool read_only = false);
  // Unmounts, writing back what the system holds when the device still takes it; a device
  // that is gone is let go at once (a lazy unmount), and a daemon that does not end in a
  // few seconds is killed.
  void Unmount();
  const std::string& MountPoint() const { return mountpoint_; }

 private:
  std::string mountpoint_;
  int daemon_ = -1;
};

}  // namespace tolvane::e2e

#endif  // TOLVANE_TESTS_E2E_DISK_FILE_SYSTEM_H_
