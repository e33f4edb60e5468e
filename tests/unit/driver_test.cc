/*
 * Runs the whole program from its argument words against a fake platform and checks the lines
 * written, the files left behind and the way the run ends. Argument faults and streams redirected
 * onto the destination end the process with status 1 before any file is opened. Once the copy has
 * begun, a failure gives an error line followed by the report, and the driver returns to its
 * caller unless the error line itself could not be written.
 */
#include "app/driver.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "rt/failures.h"
#include "support/fake_platform.h"
#include "support/fake_run_test.h"

namespace tolvane {
namespace {

using Call = FakePlatform::Call;

class DriverTest : public FakeRunTest {
 protected:
  // "dst" holds a prefix of "src", so a copy that wrongly went ahead would change it. "new" is
  // left absent, so its existence shows that a destination was made.
  DriverTest() {
    fake_.AddFile("src", "abc");
    fake_.AddFile("dst", "a");
    fake_.AddDirectory("dir");
  }

  void Run(const std::vector<std::string>& arguments) {
    // The program's own name comes first, as in argv, so the tests list just the real arguments.
    std::vector<std::string> words = {"tolvane"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    RunDriver(rt_, state_, words);
  }
};

struct ArgumentFault {
  const char* name;
  std::vector<std::string> arguments;
  std::string (*line)();
};

// Exactly three arguments are accepted. The row with both a bad size and a missing source expects
// the size line, which fixes the order of the checks: the size is judged before the source is
// looked up.
const ArgumentFault kArgumentFaults[] = {
    {"NoArguments", {}, &UsageLine},
    {"TwoArguments", {"src", "dst"}, &UsageLine},
    {"FourArguments", {"src", "dst", "4", "4"}, &UsageLine},
    {"SizeZero", {"src", "dst", "0"}, &BadSizeLine},
    {"SizeOverTheLargest", {"src", "new", "1025M"}, &BadSizeLine},
    {"BadSizeWithMissingSource", {"absent", "dst", "4KB"}, &BadSizeLine},
    {"MissingSource", {"absent", "dst", "4"}, &NoSourceLine},
    {"SourceIsADirectory", {"dir", "new", "4"}, &NoSourceLine},
};

class DriverArgumentFaultTest : public DriverTest,
                                public ::testing::WithParamInterface<ArgumentFault> {};

TEST_P(DriverArgumentFaultTest, WritesItsLineEndsWithStatus1AndOpensNothing) {
  const ArgumentFault& c = GetParam();
  try {
    Run(c.arguments);
    // The fake reports a process exit by throwing, so reaching this statement means the driver
    // returned instead of ending the run.
    ADD_FAILURE() << "the run did not end";
  } catch (const FakeProcessExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  EXPECT_EQ(Out(), c.line());
  EXPECT_EQ(fake_.CountCalls(Call::kOpenFile), 0);
  EXPECT_EQ(fake_.FileBytes("dst"), "a");
  EXPECT_FALSE(fake_.Exists("new"));
}

// The rows' names become test names, so they must be unique and keep to letters and digits.
INSTANTIATE_TEST_SUITE_P(Arguments, DriverArgumentFaultTest, ::testing::ValuesIn(kArgumentFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverTest, CopyRunsTheReportAndReturns) {
  Run({"src", "new", "2"});
  EXPECT_EQ(Out(), CompleteLine("3"));
  EXPECT_EQ(fake_.FileBytes("new"), "abc");
  // The destination is closed before the source; a change of that order fails here.
  EXPECT_EQ(fake_.closed_handles, (std::vector<Handle>{kDestHandle, kSourceHandle}));
  EXPECT_FALSE(fake_.exit_status.has_value());
}

TEST_F(DriverTest, FailedCopyPrintsTheErrorLineThenTheReport) {
  // The first read delivers "ab", which stays in the destination and is the 2 in the report. The
  // system's error 21 reaches the user as code 152.
  fake_.Fail(Call::kReadFile, 2, 21);
  Run({"src", "new", "2"});
  EXPECT_EQ(Out(), ErrorLine("Unknown Run-Time error : 152") + IncompleteLine("2"));
  EXPECT_EQ(fake_.FileBytes("new"), "ab");
}

TEST_F(DriverTest, ErrorLineThatCannotBeWrittenStillGetsTheReportBeforeTheFailureEscapes) {
  fake_.Fail(Call::kReadFile, 1, 21);
  // Just the first write to standard output fails, which is the error line; the report after it
  // gets through. Both files are closed even though the failure leaves the driver.
  fake_.Fail(Call::kWriteFile, 1, 5, false, FakePlatform::kStdOut);
  EXPECT_EQ(TextOfRaised([&] { Run({"src", "new", "2"}); }),
            (FailureText{"EInOutError", "Disk Full"}));
  EXPECT_EQ(Out(), IncompleteLine("0"));
  EXPECT_EQ(fake_.closed_handles, (std::vector<Handle>{kDestHandle, kSourceHandle}));
  EXPECT_EQ(fake_.FileBytes("new"), "");
}

TEST_F(DriverTest, DirectoryBehindAChainOfLinksIsRefusedAtTheOpenAndNoDestinationIsMade) {
  // The existence test judges the first link's target by its own attributes: a link.
  fake_.AddLink("l1", "dir");
  fake_.AddLink("l2", "l1");
  Run({"l2", "new", "4"});
  EXPECT_EQ(Out(), ErrorLine("Access denied") + FallbackLine());
  EXPECT_FALSE(fake_.Exists("new"));
  // Unlike a directory named directly, which ends the process with status 1, this one fails inside
  // the copy, so the driver returns normally.
  EXPECT_FALSE(fake_.exit_status.has_value());
}

// Standard output or standard error redirected onto the destination (`> dst`, `>> dst`, or
// the destination named /dev/stdout) would put the program's lines into the copy.
struct StreamsOnDestinationCase {
  const char* name;
  std::map<Handle, std::string> std_files;
  const char* dest;
  std::string out;  // what standard output receives
  std::string err;  // and standard error
};

// The line goes to standard output unless that is the destination, then to standard error, and
// nowhere if both are. The link row shows that the files are compared by identity, not by the name
// given.
const StreamsOnDestinationCase kStreamsOnDestination[] = {
    {"OutputOnTheDestinationSendsTheLineToStandardError", {{FakePlatform::kStdOut, "dst"}}, "dst",
     "", ErrorLine("Access denied")},
    {"ErrorOnTheDestination", {{FakePlatform::kStdErr, "dst"}}, "dst", ErrorLine("Access denied"),
     ""},
    {"BothOnTheDestinationLeaveNoLineAnywhere",
     {{FakePlatform::kStdOut, "dst"}, {FakePlatform::kStdErr, "dst"}}, "dst", "", ""},
    {"DestinationNamedThroughALinkToTheOutput", {{FakePlatform::kStdOut, "dst"}}, "link", "",
     ErrorLine("Access denied")},
};

class DriverStreamsOnDestinationTest
    : public DriverTest,
      public ::testing::WithParamInterface<StreamsOnDestinationCase> {};

TEST_P(DriverStreamsOnDestinationTest, EndsWithStatus1AndNoByteInTheDestination) {
  const StreamsOnDestinationCase& c = GetParam();
  fake_.std_files = c.std_files;
  fake_.AddLink("link", "dst");
  try {
    Run({"src", c.dest, "2"});
    ADD_FAILURE() << "the run did not end";
  } catch (const FakeProcessExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  EXPECT_EQ(Out(), c.out);
  EXPECT_EQ(fake_.console[FakePlatform::kStdErr], c.err);
  EXPECT_EQ(fake_.CountCalls(Call::kOpenFile), 0);
  // Still the original byte: neither the copy nor a redirected line reached the file.
  EXPECT_EQ(fake_.FileBytes("dst"), "a");
}

INSTANTIATE_TEST_SUITE_P(Redirections, DriverStreamsOnDestinationTest,
                         ::testing::ValuesIn(kStreamsOnDestination),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverTest, OutputOnAnotherFileOrTheSourceLeavesTheCopyAsItWas) {
  // Just a stream on the destination stops the run; one on the source does not.
  fake_.std_files = {{FakePlatform::kStdOut, "src"}, {FakePlatform::kStdErr, "log"}};
  fake_.AddFile("log", "");
  Run({"src", "new", "2"});
  EXPECT_EQ(Out(), CompleteLine("3"));
  EXPECT_EQ(fake_.FileBytes("new"), "abc");
}

}  // namespace
}  // namespace tolvane
