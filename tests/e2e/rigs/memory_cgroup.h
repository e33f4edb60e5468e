// A memory cgroup that a test makes for the program it runs, with a limit, and removes
// again: under cgroup v1's memory controller, or under v2 where the memory controller is
// given to children. It is made at the top of the hierarchy that the system mounts, which
// takes root.

#ifndef TOLVANE_TESTS_E2E_MEMORY_CGROUP_H_
#define TOLVANE_TESTS_E2E_MEMORY_CGROUP_H_

#include <cstdint>
#include <string>

namespace tolvane::e2e {

class MemoryCgroup final {
 public:
  explicit MemoryCgroup(std::uint64_t limit);
  ~MemoryCgroup();
  MemoryCgroup(const MemoryCgroup&) = delete;
  MemoryCgroup& operator=(const MemoryCgroup&) = delete;

  // The cgroup's folder, for `RunOptions::cgroup`; empty when none could be made.
  const std::string& Folder() const { return folder_; }
  // Why none could be made.
  const std::string& WhyNot() const { return why_not_; }

 private:
  bool MakeUnder(const std::string& hierarchy, const char* limit_file, std::uint64_t limit);

  std::string folder_;
  std::string why_not_;
};

}  // namespace tolvane::e2e

#endif  // TOLVANE_TESTS_E2E_MEMORY_CGROUP_H_
