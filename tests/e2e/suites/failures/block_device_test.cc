// A block device: refused as a destination, read as a source.

#include <string>

#include "e2e/rigs/loop_device.h"
#include "e2e/runner/harness.h"

namespace tolvane::e2e {
namespace {

constexpr long long kMiB = 1 << 20;

// A disk or partition as destination: its size is its capacity, so a run would find it
// "complete" with nothing copied, or never complete. It is refused before a byte reaches it;
// as a source (a partition copied off a failing disk) it is welcome. Wine would take the
// device for a file of its Z: drive, which Windows never does.
class LinuxBlockDeviceTest : public E2eTest {
 protected:
  void SetUp() override {
    WriteFile("image", std::string(kMiB, '\0'));
    if (std::string why = device_.Attach(Path("image")); !why.empty()) GTEST_SKIP() << why;
  }

  LoopDevice device_;
};

TEST_F(LinuxBlockDeviceTest, DeviceIsRefusedAsDestinationAndReadAsSource) {
  WriteFile("source", RandomBytes(4096, 3));

  const RunResult refused = Run({"source", device_.Device(), "1K"});
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.out, ErrorLine("Access denied") + FallbackLine());
  EXPECT_TRUE(ReadFile("image") == std::string(kMiB, '\0'));

  const RunResult copied = Run({device_.Device(), "copy", "64K"});
  EXPECT_EQ(copied.status, 0);
  EXPECT_EQ(copied.out, CompleteLine("1048576"));
  EXPECT_TRUE(ReadFile("copy") == std::string(kMiB, '\0'));
}

}  // namespace
}  // namespace tolvane::e2e
