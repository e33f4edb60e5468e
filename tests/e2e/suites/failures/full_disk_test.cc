// A destination that cannot grow: on a disk that fills up (a small tmpfs mounted by the
// test), or under a file-size limit (ulimit -f), where the write past the limit fails like
// any failed write instead of the signal ending the program unreported.

#include <unistd.h>

#include <string>

#include "e2e/runner/harness.h"
#include "e2e/rigs/small_disk.h"

namespace tolvane::e2e {
namespace {

class FullDiskTest : public E2eTest {
 protected:
  void SetUp() override {
    if (const std::string why = disk_.Mount(Path("disk"), 256 * 1024); !why.empty()) {
      GTEST_SKIP() << why;
    }
  }

  SmallDisk disk_;
};

TEST_F(FullDiskTest, CopyOntoAFullDiskStopsWithDiskFullAndResumesOnceSpaceIsFreed) {
  const std::string source = RandomBytes(200000, 9);
  WriteFile("source", source);
  WriteFile("disk/filler", std::string(128 * 1024, 'f'));  // leaves 131,072 bytes free

  // 3,000-byte blocks do not end on the free space's end: the last write is cut short
  // by the disk and the rest of its block is refused.
  const RunResult full = Run({"source", "disk/copy", "3000"});

  EXPECT_EQ(full.status, 0);
  EXPECT_EQ(full.out, ErrorLine("Disk Full") + IncompleteLine("131072"));
  EXPECT_EQ(ReadFile("disk/copy"), source.substr(0, 131072));

  ASSERT_EQ(unlink(Path("disk/filler").c_str()), 0);
  const RunResult resumed = Run({"source", "disk/copy", "3000"});

  EXPECT_EQ(resumed.status, 0);
  EXPECT_EQ(resumed.out, CompleteLine("68928"));
  EXPECT_EQ(ReadFile("disk/copy"), source);
}

// A resumed copy whose lost end is a hole in the file (zeros the file system never stored):
// mending it needs room the disk no longer has. The run stops with the full disk's error
// and no "complete", although the sizes agree; with room again, the next run mends it.
TEST_F(FullDiskTest, MendingALostTailOnAFullDiskEndsWithoutComplete) {
  const std::string source = RandomBytes(200000, 9);
  WriteFile("source", source);
  WriteFile("disk/copy", source.substr(0, 100000));
  ASSERT_EQ(truncate(Path("disk/copy").c_str(), 200000), 0);
  // The copy holds 25 pages of the disk's 64: the filler takes the rest.
  WriteFile("disk/filler", std::string(39 * 4096, 'f'));

  const RunResult full = Run({"source", "disk/copy", "64K"});

  EXPECT_EQ(full.status, 0);
  EXPECT_EQ(full.out, ErrorLine("Disk Full") + IncompleteLine("0"));

  ASSERT_EQ(unlink(Path("disk/filler").c_str()), 0);
  const RunResult resumed = Run({"source", "disk/copy", "64K"});

  EXPECT_EQ(resumed.status, 0);
  EXPECT_EQ(resumed.out, CompleteLine("0"));
  EXPECT_TRUE(ReadFile("disk/copy") == source);
}

// A Linux resource limit; under Wine it would bind the Wine server too.
using LinuxFileSizeLimitTest = E2eTest;

TEST_F(LinuxFileSizeLimitTest, DestinationThatReachesTheLimitGetsTheErrorLineAndTheReport) {
  const std::string source = RandomBytes(5000);
  WriteFile("src.bin", source);
  RunOptions limited;
  limited.file_size_limit = 1000;  // SIGXFSZ at its default action, as after ulimit -f

  // The first 4K block is cut at the limit; the rest of it is refused (EFBIG).
  const RunResult result = Run({"src.bin", "dst.bin", "4K"}, limited);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, ErrorLine("Variant array cannot be created") + IncompleteLine("1000"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile("dst.bin"), source.substr(0, 1000));
}

}  // namespace
}  // namespace tolvane::e2e
