// Standard output as a file, a pipe, and broken: the lines are the same bytes on a file
// and a pipe; a line that cannot be written ends the program with the unhandled-failure
// report on standard error and status 217, and the copy itself still happens.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "e2e/runner/child_process.h"
#include "e2e/runner/harness.h"

namespace tolvane::e2e {
namespace {

// The report of a failed write on standard output: the failure address, then at most 16
// calling frames, then an empty line.
void ExpectUnhandledDiskFullReport(const std::string& err) {
  static const std::regex kReport(
      "An unhandled exception occurred at \\$[0-9A-F]{8}:\r\n"
      "EInOutError: Disk Full\r\n"
      "(  \\$[0-9A-F]{8}\r\n){1,17}"
      "\r\n");
  EXPECT_TRUE(std::regex_match(err, kReport)) << err;
}

// A pipe that takes the program's output without blocking, filled so that only `room`
// bytes are left: a line that fits goes through whole, a longer one fails at once.
class NearlyFullPipe final {
 public:
  explicit NearlyFullPipe(std::size_t room) {
    if (pipe(fds_) != 0) throw std::runtime_error("pipe failed");
    fcntl(fds_[1], F_SETFL, fcntl(fds_[1], F_GETFL) | O_NONBLOCK);
    filler_ = static_cast<std::size_t>(fcntl(fds_[1], F_GETPIPE_SZ)) - room;
    const std::string filler(filler_, '-');
    if (write(fds_[1], filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) {
      throw std::runtime_error("filling the pipe failed");
    }
  }
  NearlyFullPipe(const NearlyFullPipe&) = delete;
  NearlyFullPipe& operator=(const NearlyFullPipe&) = delete;
  ~NearlyFullPipe() {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }

  int write_end() const { return fds_[1]; }

  // What the program wrote after the filler.
  std::string Received() {
    close(fds_[1]);
    fds_[1] = -1;
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    return bytes.substr(filler_);
  }

 private:
  int fds_[2] = {-1, -1};
  std::size_t filler_ = 0;
};

class BrokenOutputTest : public E2eTest {
 protected:
  // Standard output on /dev/full, then closed.
  static std::vector<std::pair<const char*, RunOptions>> BrokenOutputs() {
    RunOptions full;
    full.stdout_path = "/dev/full";
    RunOptions closed;
    closed.close_stdout = true;
    return {{"standard output on /dev/full", full}, {"standard output closed", closed}};
  }
};

TEST_F(BrokenOutputTest, FileAndPipeReceiveTheSameBytes) {
  WriteFile("src.bin", RandomBytes(10000));
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  struct Case {
    const char* behaviour;
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {"the usage line", {}, UsageLine()},
      {"the verdict line", {"src.bin", "dst.bin", "4K"}, CompleteLine("10000")},
      {"the error line and the fallback line", {"src.bin", "folder", "4K"},
       ErrorLine("Access denied") + FallbackLine()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    std::remove(Path("dst.bin").c_str());
    EXPECT_EQ(Run(c.args).out, c.out);
    std::remove(Path("dst.bin").c_str());
    RunOptions to_file;
    to_file.stdout_path = Path("out.txt");
    Run(c.args, to_file);
    EXPECT_EQ(ReadFile("out.txt"), c.out);
  }
}

TEST_F(BrokenOutputTest, ArgumentLineThatCannotBeWrittenEndsWithStatus217) {
  struct Case {
    const char* behaviour;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"the usage line", {"src.bin"}},
      {"the buffer-size line", {"src.bin", "dst.bin", "0"}},
      {"the missing-source line", {"absent.bin", "dst.bin", "4K"}},
  };
  WriteFile("src.bin", "source");
  for (const auto& [output, options] : BrokenOutputs()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(output) + ", " + c.behaviour);
      const RunResult result = Run(c.args, options);
      EXPECT_EQ(result.status, 217);
      ExpectUnhandledDiskFullReport(result.err);
      EXPECT_FALSE(Exists("dst.bin"));
    }
  }
}

TEST_F(BrokenOutputTest, CopyWithBrokenOutputStillCopiesTheWholeFile) {
  const std::string source = RandomBytes(100000);
  WriteFile("src.bin", source);
  for (const auto& [output, options] : BrokenOutputs()) {
    SCOPED_TRACE(output);
    std::remove(Path("dst.bin").c_str());
    const RunResult result = Run({"src.bin", "dst.bin", "4K"}, options);
    EXPECT_EQ(result.status, 217);
    ExpectUnhandledDiskFullReport(result.err);
    EXPECT_EQ(ReadFile("dst.bin"), source);
  }
}

// Against the Linux builds alone: Wine waits on a full pipe instead of failing the write,
// a file-size limit would bind its server too, and the descriptors are the Linux build's.
using LinuxBrokenOutputTest = BrokenOutputTest;

TEST_F(LinuxBrokenOutputTest, FailedErrorLineStillLetsTheReportWriteItsVerdictFirst) {
  const std::string source = RandomBytes(5000);
  WriteFile("src.bin", source);
  // The file-size limit stops the destination at 1000 bytes with "Variant array cannot be
  // created", a 41-byte error line that does not fit in the pipe; the 25-byte verdict does.
  NearlyFullPipe out(32);
  RunOptions options;
  options.stdout_fd = out.write_end();
  options.file_size_limit = 1000;
  const RunResult result = Run({"src.bin", "dst.bin", "4K"}, options);
  EXPECT_EQ(result.status, 217);
  EXPECT_EQ(out.Received(), IncompleteLine("1000"));
  ExpectUnhandledDiskFullReport(result.err);
  EXPECT_EQ(ReadFile("dst.bin"), source.substr(0, 1000));
}

TEST_F(LinuxBrokenOutputTest, OutputFileAlreadyPastTheFileSizeLimitEndsWithStatus217) {
  const std::string source = RandomBytes(500);
  WriteFile("src.bin", source);
  // Standard output is a file whose position is past the limit (ulimit -f, with SIGXFSZ
  // at its default action): no line fits, while the destination stays below the limit.
  const int out = open(Path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_NE(out, -1);
  const std::string earlier(2000, '-');
  ASSERT_EQ(write(out, earlier.data(), earlier.size()), static_cast<ssize_t>(earlier.size()));
  RunOptions options;
  options.stdout_fd = out;
  options.file_size_limit = 1000;

  const RunResult result = Run({"src.bin", "dst.bin", "4K"}, options);
  close(out);

  EXPECT_EQ(result.status, 217);
  ExpectUnhandledDiskFullReport(result.err);
  EXPECT_EQ(ReadFile("out.txt"), earlier);
  EXPECT_EQ(ReadFile("dst.bin"), source);
}

TEST_F(LinuxBrokenOutputTest, FailedFallbackLineEndsWithStatus217AfterTheErrorLine) {
  WriteFile("src.bin", "source");
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  // The 23-byte error line fits in the pipe; the 58-byte fallback line does not.
  NearlyFullPipe out(32);
  RunOptions options;
  options.stdout_fd = out.write_end();
  const RunResult result = Run({"src.bin", "folder", "4K"}, options);
  EXPECT_EQ(result.status, 217);
  EXPECT_EQ(out.Received(), ErrorLine("Access denied"));
  ExpectUnhandledDiskFullReport(result.err);
  EXPECT_EQ(ReadFile("src.bin"), "source");
}

TEST_F(LinuxBrokenOutputTest,
       ClosedStandardStreamsWithoutDevNullKeepEveryLineOutOfTheDestination) {
  if (RunQuietly({"unshare", "--mount", "true"}) != 0) {
    GTEST_SKIP() << "a mount namespace cannot be made here: the test hides /dev under a "
                    "tmpfs of its own and needs root or CAP_SYS_ADMIN";
  }
  const std::string source = RandomBytes(10000);
  WriteFile("src.bin", source);
  // With 0, 1 and 2 closed and no /dev/null to hold them, the source and the destination
  // would take descriptors 0 and 1, and the verdict line would land in the destination.
  std::vector<std::string> argv = {
      "unshare", "--mount", "sh", "-c",
      "mount -t tmpfs none /dev || exit 125; exec \"$@\" src.bin dst.bin 4K <&- >&- 2>&-",
      "sh"};
  for (const std::string& word : ProgramCommand()) argv.push_back(word);
  const int status = RunQuietly(argv, {}, dir_);
  if (status == 125) GTEST_SKIP() << "a tmpfs cannot be mounted over /dev here";
  EXPECT_EQ(status, 217);
  const std::string destination = ReadFile("dst.bin");
  EXPECT_EQ(destination.size(), source.size());
  EXPECT_TRUE(destination == source);
}

}  // namespace
}  // namespace tolvane::e2e
