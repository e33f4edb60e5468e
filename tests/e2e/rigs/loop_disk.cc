#include "e2e/rigs/loop_disk.h"

#include <unistd.h>

#include "e2e/runner/child_process.h"
#include "e2e/rigs/fuse_mount.h"
#include "e2e/rigs/janitor.h"

namespace tolvane::e2e {

std::string LoopDisk::Unavailable() {
  if (const std::string why = NbdDrive::Unavailable(); !why.empty()) return why;
  if (geteuid() != 0) return "attaching a loop device takes root";
  if (access("/dev/loop-control", R_OK | W_OK) != 0) {
    return "/dev/loop-control cannot be opened: this machine has no loop devices";
  }
  return "";
}

std::string LoopDisk::Plug(const std::string& image, const std::vector<std::string>& filters,
                           const std::vector<std::string>& parameters,
                           NbdDrive::Access access) {
  std::vector<std::string> server = filters;
  server.insert(server.end(), {"file", image});
  server.insert(server.end(), parameters.begin(), parameters.end());
  if (const std::string why = drive_.Start(server, access); !why.empty()) return why;
  // Direct I/O, so that the loop device keeps nothing of the file in the page cache: each
  // request of the file system goes to the server.
  std::vector<std::string> attach = {"losetup", "--find", "--show", "--direct-io=on"};
  if (access == NbdDrive::Access::kReadOnly) attach.push_back("--read-only");
  attach.push_back(drive_.FilePath());
  std::string printed;
  if (RunForOutput(attach, &printed) != 0 || printed.rfind("/dev/loop", 0) != 0) {
    drive_.Stop();
    return "losetup could not attach a loop device to the NBD file";
  }
  device_ = printed.substr(0, printed.find('\n'));
  janitor::HoldLoopDevice(device_, drive_.FilePath());
  // The read-ahead of a USB stick (128 KiB) rather than the megabytes a loop device may
  // get, so that a slow disk is slow to read and a pull lands before the end of the file.
  RunQuietly({"blockdev", "--setra", "256", device_});
  return "";
}

void LoopDisk::Unplug() {
  if (!device_.empty()) {
    RunQuietly({"losetup", "--detach", device_});
    janitor::ReleaseLoopDevice(device_, drive_.FilePath());
    device_.clear();
  }
  drive_.Stop();
}

}  // namespace tolvane::e2e
