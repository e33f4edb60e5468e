// A block device for end-to-end tests: a loop device over an image file, attached and
// detached by the test itself, and a file system on it mounted in the test's folder. Where
// the machine does not allow it (no root, no loop devices), the call says why and the test
// skips.

#ifndef TOLVANE_TESTS_E2E_LOOP_DEVICE_H_
#define TOLVANE_TESTS_E2E_LOOP_DEVICE_H_

#include <string>

namespace tolvane::e2e {

class LoopDevice final {
 public:
  LoopDevice() = default;
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  ~LoopDevice();

  // Attaches a free loop device to `image`. Returns "" once it is in place, otherwise why
  // this machine cannot have it.
  std::string Attach(const std::string& image);
  // The device's path (/dev/loopN) once attached.
  const std::string& Device() const { return device_; }

  // Mounts the device's file system of `type` at `path` (made if absent); "" or why not.
  std::string Mount(const std::string& type, const std::string& path);
  // Unmounts and mounts again, so that nothing is read from the cache of the mount before:
  // the files hold what reached the device.
  std::string Remount();
  void Unmount();

 private:
  std::string device_;
  std::string type_;
  std::string mount_point_;
  bool mounted_ = false;
};

// Makes an image file of `bytes` (sparse) holding a fresh file system of `type`
// (mkfs.<type>); "" or why not.
std::string MakeFileSystemImage(const std::string& image, long long bytes,
                                const std::string& type);

}  // namespace tolvane::e2e

#endif  // TOLVANE_TESTS_E2E_LOOP_DEVICE_H_
