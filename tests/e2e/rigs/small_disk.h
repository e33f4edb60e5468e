// A small disk for end-to-end tests of a full destination: a tmpfs of a chosen size,
// mounted in the test's folder by the test itself, in a mount namespace of the test
// process's own where it can have one, so that the disk goes with the process even when
// the tests are stopped midway. Where mounting is not allowed, Mount says why and the test
// skips.

#ifndef TOLVANE_TESTS_E2E_SMALL_DISK_H_
#define TOLVANE_TESTS_E2E_SMALL_DISK_H_

#include <cstddef>
#include <string>

namespace tolvane::e2e {

class SmallDisk final {
 public:
  SmallDisk() = default;
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() { Unmount(); }

  // Mounts a tmpfs holding `bytes` (whole pages) at `path` (made if absent). Returns ""
  // once it is in place, otherwise why this machine cannot have it.
  std::string Mount(const std::string& path, std::size_t bytes);
  void Unmount();

 private:
  std::string path_;
};

}  // namespace tolvane::e2e

#endif  // TOLVANE_TESTS_E2E_SMALL_DISK_H_
