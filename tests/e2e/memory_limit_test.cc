// A buffer larger than the memory cgroup lets the program use: the system would grant it
// untouched and kill the program at the first large read, with no line and no way forward.
// It is refused as memory the system cannot give, and a buffer within the limit copies.

#include <string>

#include "e2e/harness.h"
#include "e2e/memory_cgroup.h"

namespace tolvane::e2e {
namespace {

// Against this machine's Linux builds alone: memory cgroups are Linux's, and under qemu
// the limit would bind the emulator too.
class HostMemoryLimitTest : public E2eTest {};

TEST_F(HostMemoryLimitTest, BufferBeyondTheCgroupLimitIsOutOfMemoryAndOneWithinItCopies) {
  constexpr std::uint64_t kLimit = 48u << 20;
  MemoryCgroup cgroup(kLimit);
  if (cgroup.Folder().empty()) GTEST_SKIP() << cgroup.WhyNot();
  // Larger than the limit, so that one read into the largest buffer would go beyond it.
  const std::string block = RandomBytes(1u << 20, 7);
  std::string source;
  while (source.size() < kLimit + (16u << 20)) source += block;
  WriteFile("src.bin", source);
  WriteFile("dst.bin", source.substr(0, 1000));
  const RunOptions in_cgroup{.cgroup = cgroup.Folder()};

  const RunResult refused = Run({"src.bin", "dst.bin", "1024M"}, in_cgroup);
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.out, ErrorLine("Out of memory") + IncompleteLine("0"));
  EXPECT_EQ(refused.err, "");
  EXPECT_EQ(ReadFile("dst.bin"), source.substr(0, 1000));

  const RunResult copied = Run({"src.bin", "dst.bin", "4M"}, in_cgroup);
  EXPECT_EQ(copied.status, 0);
  EXPECT_EQ(copied.out, CompleteLine(std::to_string(source.size() - 1000)));
  EXPECT_EQ(copied.err, "");
  EXPECT_TRUE(ReadFile("dst.bin") == source);
}

}  // namespace
}  // namespace tolvane::e2e
