// The destination's size tells the truth when the device under the page cache fails to
// take what the cache holds: ext4 on a loop device whose own storage fills up.

#include <sys/mount.h>

#include <string>

#include "e2e/rigs/loop_device.h"
#include "e2e/rigs/small_disk.h"
#include "e2e/runner/harness.h"

namespace tolvane::e2e {
namespace {

constexpr long long kMiB = 1 << 20;

// ext4 believes it has 64 MiB, but the device under it keeps its blocks in a tmpfs of
// 12 MiB: writes go to the page cache and succeed, and the device refuses them later.
class WriteBackTest : public E2eTest {
 protected:
  void SetUp() override {
    if (std::string why = storage_.Mount(Path("storage"), 12 * kMiB); !why.empty()) {
      GTEST_SKIP() << why;
    }
    if (std::string why = MakeFileSystemImage(Path("storage/image"), 64 * kMiB, "ext4");
        !why.empty()) {
      GTEST_SKIP() << why;
    }
    if (std::string why = device_.Attach(Path("storage/image")); !why.empty()) {
      GTEST_SKIP() << why;
    }
    if (std::string why = device_.Mount("ext4", Path("mnt")); !why.empty()) GTEST_SKIP() << why;
  }

  RunResult Copy() { return Run({"source", "mnt/copy", "1M"}); }

  const std::string source_ = RandomBytes(20 * kMiB, 19);
  SmallDisk storage_;
  LoopDevice device_;
};

TEST_F(WriteBackTest, BytesTheDeviceRefusedAreCutOffAndTheCopyCompletesOnceItIsHealthy) {
  WriteFile("source", source_);

  const RunResult refused = Copy();

  EXPECT_EQ(refused.status, 0);
  const std::string kept_line = refused.out.substr(refused.out.find("\r\n") + 2);
  EXPECT_TRUE(refused.out.starts_with(ErrorLine("").substr(0, ErrorLine("").size() - 2)))
      << refused.out;
  // What the verdict counts is on the device: read again from a fresh mount.
  ASSERT_EQ(device_.Remount(), "");
  const std::string kept = ReadFile("mnt/copy");
  // The cut back is written through in turn, which the device, still full, may refuse too:
  // the size is then in doubt, and the fallback line says so.
  if (kept_line != FallbackLine()) {
    EXPECT_EQ(kept_line, IncompleteLine(std::to_string(kept.size())));
  }
  EXPECT_TRUE(kept == source_.substr(0, kept.size())) << "the copy is no beginning of the source";

  // The device has room again.
  ASSERT_EQ(mount(nullptr, Path("storage").c_str(), nullptr, MS_REMOUNT, "size=100m"), 0);
  const RunResult completed = Copy();
  EXPECT_EQ(completed.status, 0);
  EXPECT_EQ(completed.out, CompleteLine(std::to_string(source_.size() - kept.size())));
  ASSERT_EQ(device_.Remount(), "");
  EXPECT_TRUE(ReadFile("mnt/copy") == source_);
}

}  // namespace
}  // namespace tolvane::e2e
