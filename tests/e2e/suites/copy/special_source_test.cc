// Sources that are no plain file on a disk, met on Linux: a kernel attribute file whose
// size says more than it holds, and a FIFO. Each run ends, in bounded time, with its lines
// and status; a hang is killed and fails the test.

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/runner/harness.h"

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

// A Linux kernel attribute file and a Linux FIFO, against the Linux builds.
class LinuxSpecialSourceTest : public E2eTest {
 protected:
  RunResult RunBounded(const std::string& source) {
    RunOptions options;
    options.time_limit = 60s;
    return Run({source, "copy", "4K"}, options);
  }
};

TEST_F(LinuxSpecialSourceTest, KernelAttributeFileThatServesLessThanItsSizeEndsIncomplete) {
  // The loopback interface's address: its size says 4096 bytes, a read gives 18, then none.
  const std::string source = "/sys/class/net/lo/address";
  std::ifstream in(source, std::ios::binary);
  const std::string served{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  struct stat st;
  if (!in.is_open() || stat(source.c_str(), &st) != 0 ||
      st.st_size <= static_cast<off_t>(served.size())) {
    GTEST_SKIP() << source << " is absent here, or its size is not larger than its data";
  }

  const RunResult first = RunBounded(source);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, IncompleteLine(std::to_string(served.size())));
  EXPECT_EQ(ReadFile("copy"), served);

  // Resumed at the end of what the file serves, the next run ends the same way at once.
  const RunResult again = RunBounded(source);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, IncompleteLine("0"));
  EXPECT_EQ(ReadFile("copy"), served);
}

TEST_F(LinuxSpecialSourceTest, FifoWithoutAWriterOpensAtOnceAndFailsAtThePositioning) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);

  const RunResult result = RunBounded("fifo");

  // A FIFO cannot be positioned (ERROR_SEEK_ON_DEVICE), nor its size read for the report.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, ErrorLine("Unknown Run-Time error : 132") + FallbackLine());
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(Exists("copy"));
  EXPECT_EQ(ReadFile("copy"), "");
}

}  // namespace
}  // namespace tolvane::e2e
