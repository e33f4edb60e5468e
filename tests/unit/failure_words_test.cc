#include "copy/failure_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "copy/block_file.h"
#include "copy/completion_report.h"
#include "copy/copy_phase.h"
#include "support/fake_run_test.h"

namespace tolvane {
namespace {

using Call = FakePlatform::Call;
constexpr Handle kErr = FakePlatform::kStdErr;
constexpr AsciiNumberFormat kComma{',', '.'};

TEST(FailureWordsTest, NameTheFileTheOperationThePlaceAndTheSystemsWords) {
  BlockFile source;
  source.path = "/mnt/stick/big.iso";
  BlockFile dest;
  dest.path = "copy\n\x1b[2Jname";  // a name with a line break and a terminal command
  dest.role = FileRole::kDestination;
  EXPECT_EQ(FailureWords({&source, FileOperation::kReading, 1048576, 1117},
                         "Input/output error", kComma),
            "Reading the source \"/mnt/stick/big.iso\" at byte 1,048,576 failed: "
            "Input/output error");
  EXPECT_EQ(FailureWords({&dest, FileOperation::kOpening, 0, 5}, "Is a directory", kComma),
            "Opening the destination \"copy??[2Jname\" failed: Is a directory");
  EXPECT_EQ(FailureWords({&dest, FileOperation::kWritingThrough, 4096, 31}, "", kComma),
            "Writing through the destination \"copy??[2Jname\" failed");
}

// A failure of the copy phase at each kind of operation, on a terminal: the error line
// on standard output, then the plain words on the terminal. The source is "0123456789",
// the buffer 4 bytes.
struct TellCase {
  const char* name;
  std::optional<std::string> dest_before;  // nullopt: absent
  Call call;
  int nth;
  std::optional<Handle> handle;
  OsError error;
  const char* words;
};

constexpr Handle kSrc = kSourceHandle;
constexpr Handle kDst = kDestHandle;

const TellCase kTellCases[] = {
    {"OpeningTheSource", std::nullopt, Call::kOpenFile, 1, {}, 2,
     "Opening the source \"src\" failed: system text 2"},
    {"OpeningTheDestination", "0123", Call::kOpenFile, 2, {}, 5,
     "Opening the destination \"dst\" failed: system text 5"},
    {"MeasuringTheDestination", "0123", Call::kSetFilePointer, 2, kDst, 21,
     "Measuring the destination \"dst\" at byte 0 failed: system text 21"},
    {"PositioningTheSource", "0123", Call::kSetFilePointer, 1, kSrc, 132,
     "Positioning the source \"src\" at byte 4 failed: system text 132"},
    {"MeasuringTheSourceAtTheEndTest", std::nullopt, Call::kSetFilePointer, 6, kSrc, 64,
     "Measuring the source \"src\" at byte 4 failed: system text 64"},
    {"ReadingTheSecondBlock", std::nullopt, Call::kReadFile, 2, {}, 1117,
     "Reading the source \"src\" at byte 4 failed: system text 1117"},
    {"WritingTheSecondBlockOfAResumedCopy", "01", Call::kWriteFile, 2, kDst, 112,
     "Writing the destination \"dst\" at byte 6 failed: system text 112"},
};

class TellWhatFailedTest : public FakeRunTest, public ::testing::WithParamInterface<TellCase> {
 protected:
  TellWhatFailedTest() : FakeRunTest(false) {
    fake_.consoles.insert(kErr);
    Start();
    fake_.AddFile("src", "0123456789");
    state_.SourceName = "src";
    state_.DestName = "dst";
    state_.BufferSize = 4;
  }
  std::string& Screen() { return fake_.console_text[kErr]; }
};

TEST_P(TellWhatFailedTest, ThePlainWordsFollowTheErrorLineOnTheTerminal) {
  const TellCase& c = GetParam();
  if (c.dest_before) fake_.AddFile("dst", *c.dest_before);
  fake_.Fail(c.call, c.nth, c.error, false, c.handle);
  RunCopyPhase(rt_, state_);
  ASSERT_EQ(fake_.InjectedFailures(), 1);
  EXPECT_EQ(Screen(), std::string(c.words) + "\r\n");
  ASSERT_FALSE(fake_.console_order.empty());
  EXPECT_EQ(fake_.console_order.back(), "console 2 " + std::string(c.words) + "\r\n");
  EXPECT_EQ(fake_.console_order.end()[-2].rfind("file 1 ", 0), 0u);  // the error line
  EXPECT_EQ(fake_.console[kErr], "");
}

INSTANTIATE_TEST_SUITE_P(Operations, TellWhatFailedTest, ::testing::ValuesIn(kTellCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The read fails; the report's write-through of the blocks before it fails too, and they
// are cut back.
TEST_F(TellWhatFailedTest, AWriteThroughThatFailsInTheReportIsToldUnderItsLine) {
  fake_.error_texts[5] = "Input/output error";
  fake_.Fail(Call::kReadFile, 2, 1117);
  fake_.Fail(Call::kFlushFileBuffers, 1, 5);
  RunCopyPhase(rt_, state_);
  ReportOutcome(rt_, state_);
  EXPECT_EQ(Out(), ErrorLine("Unknown Run-Time error : 1117") + IncompleteLine("0"));
  EXPECT_EQ(Screen(),
            "Reading the source \"src\" at byte 4 failed: system text 1117\r\n"
            "Writing through the destination \"dst\" failed: Input/output error\r\n");
}

TEST_F(TellWhatFailedTest, AFailureWithoutASystemCallHasNoWords) {
  fake_.available_memory = 0;  // the buffer is refused before any block
  RunCopyPhase(rt_, state_);
  EXPECT_EQ(Out(), ErrorLine("Out of memory"));
  EXPECT_EQ(Screen(), "");
}

TEST(TellWhatFailedRedirectedTest, NoWordsWhereNoPersonReads) {
  FakeRun run;
  ProgramState state;
  run.fake.AddFile("src", "0123456789");
  run.fake.Fail(Call::kReadFile, 1, 1117);
  state.SourceName = "src";
  state.DestName = "dst";
  state.BufferSize = 4;
  RunCopyPhase(run.rt, state);
  EXPECT_EQ(run.fake.console[FakePlatform::kStdOut],
            ErrorLine("Unknown Run-Time error : 1117"));
  EXPECT_TRUE(run.fake.console_text.empty());
  EXPECT_EQ(run.fake.console[kErr], "");
}

}  // namespace
}  // namespace tolvane
