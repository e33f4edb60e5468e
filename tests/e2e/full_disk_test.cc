// A destination on a disk that fills up: a small tmpfs mounted by the test.

#include <unistd.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/small_disk.h"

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

}  // namespace
}  // namespace tolvane::e2e
