#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "e2e/runner/harness.h"

namespace tolvane::e2e {
namespace {

class CopyTest : public E2eTest {};

TEST_F(CopyTest, FreshCopyIsByteIdenticalAndReportsTheBytesAdded) {
  const std::string source = RandomBytes(10000);
  WriteFile("src.bin", source);
  const RunResult result = Run({"src.bin", "dst.bin", "4K"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, CompleteLine("10000"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile("dst.bin"), source);
}

TEST_F(CopyTest, EveryBufferSizeGivesAByteIdenticalCopy) {
  const std::string source = RandomBytes(10000, 3);
  WriteFile("src.bin", source);
  // One byte a block, an odd size, whole pages, and one block larger than the file.
  for (const char* size : {"1", "777", "4096", "64K"}) {
    SCOPED_TRACE(size);
    const std::string dest = std::string("dst-") + size + ".bin";
    const RunResult result = Run({"src.bin", dest, size});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, CompleteLine("10000"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(dest), source);
  }
}

TEST_F(CopyTest, SameFileAsSourceAndDestinationIsRefusedAndLeftUntouched) {
  const std::string source = RandomBytes(3000);
  WriteFile("src.bin", source);
  const RunResult result = Run({"src.bin", "src.bin", "1K"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, ErrorLine("Access denied") + FallbackLine());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile("src.bin"), source);
}

class OutOfMemoryTest : public E2eTest {
 protected:
  // A partial copy and the largest buffer, which the system refuses: nothing is copied and
  // the destination keeps its size.
  void ExpectLargestBufferRefused(const RunOptions& options) {
    const std::string source = RandomBytes(1024, 5);
    WriteFile("src.bin", source);
    WriteFile("dst.bin", source.substr(0, 100));
    const RunResult result = Run({"src.bin", "dst.bin", "1024M"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, ErrorLine("Out of memory") + IncompleteLine("0"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile("dst.bin"), source.substr(0, 100));
  }
};

// Against this machine's release build alone: under a command prefix the address-space
// limit would bind the prefix, not the program, and AddressSanitizer reserves terabytes of
// shadow address space at start, so a sanitized build cannot start under such a limit.
using ReleaseBuildOutOfMemoryTest = OutOfMemoryTest;

TEST_F(ReleaseBuildOutOfMemoryTest, BufferBeyondTheAddressSpaceLimitIsOutOfMemory) {
  RunOptions options;
  options.address_space_limit = 512u << 20;
  ExpectLargestBufferRefused(options);
}

// Only an AddressSanitizer build lets the environment cap its allocator.
using SanitizedBuildOutOfMemoryTest = OutOfMemoryTest;

TEST_F(SanitizedBuildOutOfMemoryTest, BufferTheSanitizedAllocatorRefusesIsOutOfMemory) {
  RunOptions options;
  // The allocator refuses anything over 512 MiB with a null result, as an exhausted
  // system would; its own warning goes to a log file, not standard error.
  options.env["ASAN_OPTIONS"] =
      "allocator_may_return_null=1:max_allocation_size_mb=512:log_path=" + Path("asan");
  ExpectLargestBufferRefused(options);
}

// An empty destination argument names standard output itself, as it always has: appended
// to a file, the copy resumes at that file's size and the verdict line follows the bytes.
// (Under Wine standard output is no file the program can measure in the same way.)
using LinuxEmptyDestinationTest = E2eTest;

TEST_F(LinuxEmptyDestinationTest, StandardOutputIsTheDestinationAndGetsTheLineToo) {
  WriteFile("source", "0123456789");
  WriteFile("out", "01");
  const int out = open(Path("out").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_NE(out, -1);
  const RunResult result = Run({"source", "", "4"}, {.stdout_fd = out});
  close(out);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile("out"), "0123456789" + CompleteLine("8"));
}

}  // namespace
}  // namespace tolvane::e2e
