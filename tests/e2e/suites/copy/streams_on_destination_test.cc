// Standard output opened on the destination: the run is refused and the destination keeps
// what the shell left in it.

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "e2e/runner/harness.h"

namespace tolvane::e2e {
namespace {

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
