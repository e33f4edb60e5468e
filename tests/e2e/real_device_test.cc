// The destination's size tells the truth on real kernel objects: ext4 on a loop device
// whose own storage fills up (the device fails to take what the page cache holds), a block
// device as destination, and standard output opened on the destination.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/loop_device.h"
#include "e2e/small_disk.h"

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

// Standard output on the destination's own file would put the verdict inside the copy,
// and every later run would count it as copied. The run is refused with status 1, the line
// goes to standard error, and the destination keeps what the redirection left in it.
struct OutputOnDestination {
  const char* name;
  int flags;             // how the shell opened the destination for standard output
  std::string dest_after;
};

const OutputOnDestination kOutputOnDestination[] = {
    {"Redirected", O_WRONLY | O_TRUNC, ""},
    {"Appended", O_WRONLY | O_APPEND, "0123"},
};

class StreamsOnDestinationTest : public E2eTest,
                                 public ::testing::WithParamInterface<OutputOnDestination> {};

TEST_P(StreamsOnDestinationTest, RunIsRefusedAndTheDestinationKeepsWhatTheShellLeft) {
  if (TestingWindowsBuild()) {
    GTEST_SKIP() << "Wine gives a standard handle that it inherits from Linux no volume, so "
                    "the Windows build cannot tell that handle's file; "
                    "WindowsTest.StandardStreamOnTheDestinationEndsTheRunAndNothingReaches"
                    "TheDestination redirects onto the destination in cmd instead";
  }
  const OutputOnDestination& c = GetParam();
  WriteFile("source", "0123456789");
  WriteFile("dest", "0123");
  const int out = open(Path("dest").c_str(), c.flags | O_CLOEXEC);
  ASSERT_NE(out, -1);

  const RunResult result = Run({"source", "dest", "4"}, {.stdout_fd = out});
  close(out);

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, ErrorLine("Access denied"));
  EXPECT_EQ(ReadFile("dest"), c.dest_after);
}

INSTANTIATE_TEST_SUITE_P(Shell, StreamsOnDestinationTest, ::testing::ValuesIn(kOutputOnDestination),
                         [](const auto& info) { return std::string(info.param.name); });

using LinuxStreamsOnDestinationTest = E2eTest;

TEST_F(LinuxStreamsOnDestinationTest, DestinationNamedDevStdoutIsRefused) {
  WriteFile("source", "0123456789");
  WriteFile("log", "0123");
  const int out = open(Path("log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_NE(out, -1);

  const RunResult result = Run({"source", "/dev/stdout", "4"}, {.stdout_fd = out});
  close(out);

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, ErrorLine("Access denied"));
  EXPECT_EQ(ReadFile("log"), "0123");
}

}  // namespace
}  // namespace tolvane::e2e
