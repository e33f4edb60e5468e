#include "app/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rt/failures.h"
#include "support/fake_platform.h"
#include "support/fake_run_test.h"

namespace tolvane {
namespace {

using Call = FakePlatform::Call;

// "使用方法: Tolvane  コピー元ファイル  コピー先ファイル  バッファーバイト数 (K・M付加可・最大1024M)"
const std::string kUsageLine =
    "\x8e\x67\x97\x70\x95\xfb\x96\x40\x3a\x20\x54\x6f\x6c\x76\x61\x6e\x65\x20\x20\x83\x52\x83"
    "\x73\x81\x5b\x8c\xb3\x83\x74\x83\x40\x83\x43\x83\x8b\x20\x20\x83\x52\x83\x73\x81\x5b\x90"
    "\xe6\x83\x74\x83\x40\x83\x43\x83\x8b\x20\x20\x83\x6f\x83\x62\x83\x74\x83\x40\x81\x5b\x83"
    "\x6f\x83\x43\x83\x67\x90\x94\x20\x28\x4b\x81\x45\x4d\x95\x74\x89\xc1\x89\xc2\x81\x45\x8d"
    "\xc5\x91\xe5\x31\x30\x32\x34\x4d\x29\r\n";
// "バッファーバイト数の指定が誤っています"
const std::string kBadSizeLine =
    "\x83\x6f\x83\x62\x83\x74\x83\x40\x81\x5b\x83\x6f\x83\x43\x83\x67\x90\x94\x82\xcc\x8e\x77"
    "\x92\xe8\x82\xaa\x8c\xeb\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb7\r\n";
// "コピー元ファイルがありません"
const std::string kNoSourceLine =
    "\x83\x52\x83\x73\x81\x5b\x8c\xb3\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x82\xa0\x82\xe8"
    "\x82\xdc\x82\xb9\x82\xf1\r\n";

class DriverTest : public FakeRunTest {
 protected:
  DriverTest() {
    fake_.AddFile("src", "abc");
    fake_.AddFile("dst", "a");
    fake_.AddDirectory("dir");
  }

  void Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {"tolvane"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    RunDriver(rt_, state_, words);
  }
};

struct ArgumentFault {
  const char* name;
  std::vector<std::string> arguments;
  const std::string* line;
};

const ArgumentFault kArgumentFaults[] = {
    {"NoArguments", {}, &kUsageLine},
    {"TwoArguments", {"src", "dst"}, &kUsageLine},
    {"FourArguments", {"src", "dst", "4", "4"}, &kUsageLine},
    {"SizeZero", {"src", "dst", "0"}, &kBadSizeLine},
    {"SizeOverTheLargest", {"src", "new", "1025M"}, &kBadSizeLine},
    {"BadSizeWithMissingSource", {"absent", "dst", "4KB"}, &kBadSizeLine},
    {"MissingSource", {"absent", "dst", "4"}, &kNoSourceLine},
    {"SourceIsADirectory", {"dir", "new", "4"}, &kNoSourceLine},
};

class DriverArgumentFaultTest : public DriverTest,
                                public ::testing::WithParamInterface<ArgumentFault> {};

TEST_P(DriverArgumentFaultTest, WritesItsLineEndsWithStatus1AndOpensNothing) {
  const ArgumentFault& c = GetParam();
  try {
    Run(c.arguments);
    ADD_FAILURE() << "the run did not end";
  } catch (const FakeProcessExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  EXPECT_EQ(Out(), *c.line);
  EXPECT_EQ(fake_.CountCalls(Call::kOpenFile), 0);
  EXPECT_EQ(fake_.FileBytes("dst"), "a");
  EXPECT_FALSE(fake_.Exists("new"));
}

INSTANTIATE_TEST_SUITE_P(Arguments, DriverArgumentFaultTest, ::testing::ValuesIn(kArgumentFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverTest, CopyRunsTheReportAndReturns) {
  Run({"src", "new", "2"});
  EXPECT_EQ(Out(), CompleteLine("3"));
  EXPECT_EQ(fake_.FileBytes("new"), "abc");
  EXPECT_EQ(fake_.closed_handles, (std::vector<Handle>{kDestHandle, kSourceHandle}));
  EXPECT_FALSE(fake_.exit_status.has_value());
}

TEST_F(DriverTest, FailedCopyPrintsTheErrorLineThenTheReport) {
  fake_.Fail(Call::kReadFile, 2, 21);
  Run({"src", "new", "2"});
  EXPECT_EQ(Out(), ErrorLine("Unknown Run-Time error : 152") + IncompleteLine("2"));
  EXPECT_EQ(fake_.FileBytes("new"), "ab");
}

TEST_F(DriverTest, ErrorLineThatCannotBeWrittenStillGetsTheReportBeforeTheFailureEscapes) {
  fake_.Fail(Call::kReadFile, 1, 21);
  fake_.Fail(Call::kWriteFile, 1, 5, false, FakePlatform::kStdOut);
  ExpectFailure<EInOutError>([&] { Run({"src", "new", "2"}); }, "Disk Full");
  EXPECT_EQ(Out(), IncompleteLine("0"));
  EXPECT_EQ(fake_.closed_handles, (std::vector<Handle>{kDestHandle, kSourceHandle}));
  EXPECT_EQ(fake_.FileBytes("new"), "");
}

}  // namespace
}  // namespace tolvane
