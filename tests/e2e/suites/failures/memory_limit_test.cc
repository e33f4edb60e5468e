// A buffer larger than the memory cgroup lets the program take: the system would grant it
// untouched and kill the program at the first large read, with no line and no way forward.
// It is refused as memory the system cannot give, and a buffer that fits copies. What the
// cgroup already holds (another process of the same container) counts against the limit.

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "e2e/runner/child_process.h"
#include "e2e/runner/harness.h"
#include "e2e/rigs/memory_cgroup.h"
#include "e2e/rigs/small_disk.h"

namespace tolvane::e2e {
namespace {

constexpr std::uint64_t kMiB = 1u << 20;

// Against this machine's Linux builds alone: memory cgroups are Linux's, and under qemu
// the limit would bind the emulator too.
class HostMemoryLimitTest : public E2eTest {
 protected:
  // A source larger than `limit`, so that one read into a buffer of the limit's size
  // would go beyond it; the destination holds its first 1000 bytes.
  void MakeFiles(std::uint64_t limit) {
    const std::string block = RandomBytes(kMiB, 7);
    while (source_.size() < limit + 16 * kMiB) source_ += block;
    WriteFile("src.bin", source_);
    WriteFile("dst.bin", source_.substr(0, 1000));
  }

  void ExpectRefused(const std::string& buffer_size, const std::string& cgroup) {
    const RunResult refused = Run({"src.bin", "dst.bin", buffer_size}, {.cgroup = cgroup});
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.out, ErrorLine("Out of memory") + IncompleteLine("0"));
    EXPECT_EQ(refused.err, "");
    EXPECT_TRUE(ReadFile("dst.bin") == source_.substr(0, 1000));
  }

  void ExpectCopied(const std::string& buffer_size, const std::string& cgroup) {
    const RunResult copied = Run({"src.bin", "dst.bin", buffer_size}, {.cgroup = cgroup});
    EXPECT_EQ(copied.status, 0);
    EXPECT_EQ(copied.out, CompleteLine(std::to_string(source_.size() - 1000)));
    EXPECT_EQ(copied.err, "");
    EXPECT_TRUE(ReadFile("dst.bin") == source_);
  }

  std::string source_;
};

TEST_F(HostMemoryLimitTest, BufferBeyondTheCgroupLimitIsOutOfMemoryAndOneWithinItCopies) {
  MemoryCgroup cgroup(48 * kMiB);
  if (cgroup.Folder().empty()) GTEST_SKIP() << cgroup.WhyNot();
  MakeFiles(48 * kMiB);
  ExpectRefused("1024M", cgroup.Folder());
  ExpectCopied("4M", cgroup.Folder());
}

// The program itself needs room beside its buffer: a buffer as large as the limit would
// fit the limit alone and still end the program.
TEST_F(HostMemoryLimitTest, BufferAsLargeAsTheLimitIsRefused) {
  MemoryCgroup cgroup(64 * kMiB);
  if (cgroup.Folder().empty()) GTEST_SKIP() << cgroup.WhyNot();
  MakeFiles(64 * kMiB);
  ExpectRefused("64M", cgroup.Folder());
  ExpectRefused("63M", cgroup.Folder());
}

TEST_F(HostMemoryLimitTest, MemoryAnotherProcessHoldsInTheCgroupCountsAgainstTheLimit) {
  MemoryCgroup cgroup(64 * kMiB);
  if (cgroup.Folder().empty()) GTEST_SKIP() << cgroup.WhyNot();
  MakeFiles(64 * kMiB);
  int to_holder[2];
  int from_holder[2];
  ASSERT_EQ(pipe2(to_holder, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(from_holder, O_CLOEXEC), 0);
  const std::string procs = cgroup.Folder() + "/cgroup.procs";
  const int holder = StartChild({.argv = {TOLVANE_MEMORY_HOLDER, "24"},
                                 .streams = {to_holder[0], from_holder[1], kClosedStream},
                                 .last_steps = [&procs] {
                                   const std::string pid = std::to_string(getpid());
                                   const int fd = open(procs.c_str(), O_WRONLY);
                                   return fd != -1 && write(fd, pid.data(), pid.size()) ==
                                                          static_cast<ssize_t>(pid.size());
                                 }});
  close(to_holder[0]);
  close(from_holder[1]);
  char ready[6] = {};
  const bool held = read(from_holder[0], ready, sizeof ready) == sizeof ready;
  close(from_holder[0]);

  if (held) ExpectRefused("40M", cgroup.Folder());

  close(to_holder[1]);  // the holder lets go of its memory and ends
  EXPECT_EQ(AwaitChild(holder), 0);
  ASSERT_TRUE(held) << "the memory holder did not start in the cgroup";
  // Well within the limit alone, with room for the sanitizers' own memory in that build.
  ExpectCopied("24M", cgroup.Folder());
}

// A destination on tmpfs inside a memory cgroup: the copy's pages are charged to the
// cgroup and cannot be reclaimed, so the system would end the run with no line once they
// reach the limit. The run stops before, as on a full disk, with a beginning of the source
// that a run with room completes.
TEST_F(HostMemoryLimitTest, CopyOntoTmpfsStopsAsOnAFullDiskBeforeTheLimitEndsIt) {
  MemoryCgroup cgroup(64 * kMiB);
  if (cgroup.Folder().empty()) GTEST_SKIP() << cgroup.WhyNot();
  SmallDisk memory;
  if (const std::string why = memory.Mount(Path("shm"), 512 * kMiB); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const std::string block = RandomBytes(kMiB, 8);
  while (source_.size() < 160 * kMiB) source_ += block;
  WriteFile("src.bin", source_);

  const RunResult stopped = Run({"src.bin", "shm/dst.bin", "4M"}, {.cgroup = cgroup.Folder()});

  EXPECT_EQ(stopped.status, 0);
  const std::string copied = ReadFile("shm/dst.bin");
  EXPECT_LT(copied.size(), 64 * kMiB);
  EXPECT_TRUE(copied == source_.substr(0, copied.size()));
  EXPECT_EQ(stopped.out, ErrorLine("Disk Full") + IncompleteLine(std::to_string(copied.size())));

  const RunResult resumed = Run({"src.bin", "shm/dst.bin", "4M"});
  EXPECT_EQ(resumed.out, CompleteLine(std::to_string(source_.size() - copied.size())));
  EXPECT_TRUE(ReadFile("shm/dst.bin") == source_);
}

}  // namespace
}  // namespace tolvane::e2e
