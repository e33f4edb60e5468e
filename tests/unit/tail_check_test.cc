// A resumed copy mends the end of the source's own copy, where a cut-off run left zeros or
// stale bytes, and leaves every other destination's bytes below its size as they were: a
// larger file is not even read, and a file that differs from the source in any other way
// is extended from its own end with no "complete".

#include "copy/tail_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "copy/completion_report.h"
#include "copy/copy_phase.h"
#include "copy/durable_destination.h"
#include "copy/program_state.h"
#include "rt/os_error.h"
#include "support/fake_platform.h"
#include "support/fake_run_test.h"
#include "support/pattern_bytes.h"

namespace tolvane {
namespace {

using Call = FakePlatform::Call;

std::string Bytes(std::size_t size, int seed) {
  return PatternBytes(size, static_cast<unsigned>(seed));
}

std::string Replaced(std::string bytes, std::size_t at, const std::string& with) {
  return bytes.replace(at, with.size(), with);
}

std::string Zeros(std::size_t count) { return std::string(count, '\0'); }

// A source of 40000 bytes; one that begins with 32 KiB of zeros, as an ISO image does; one
// with a block of zeros in its middle.
const std::string kSource = Bytes(40000, 1);
const std::string kZeroHeaded = Zeros(32 << 10) + Bytes(40000 - (32 << 10), 1);
const std::string kHoled = Replaced(kSource, 24576, Zeros(4096));

struct TailCase {
  const char* name;
  const std::string* source;
  std::string dest_before;
  std::string dest_after;
  int mended;  // bytes written again below the resume point
  bool complete;
};

const TailCase kTailCases[] = {
    // This source's own copy, its end lost by a cut-off run: mended from the first byte
    // that differs, then completed.
    {"EqualCopyIsLeftAlone", &kSource, kSource.substr(0, 36000), kSource, 0, true},
    {"LostTailOfZerosIsWrittenAgain", &kSource,
     Replaced(kSource.substr(0, 36000), 30000, Zeros(6000)), kSource, 6000, true},
    {"LostTailOfStaleBytesIsWrittenAgain", &kSource,
     Replaced(kSource.substr(0, 36000), 30000, Bytes(6000, 9)), kSource, 6000, true},
    {"LostTailOfACompleteCopyIsWrittenAgain", &kSource,
     Replaced(kSource, 29000, Zeros(11000)), kSource, 11000, true},
    {"LastByteThatDiffersIsWrittenAgain", &kSource, Replaced(kSource.substr(0, 36000), 35999, "\x01"),
     kSource, 1, true},
    // Zeros the source holds too are no sign of another file.
    {"LostTailOverZerosOfTheSourceIsWrittenAgain", &kHoled,
     Replaced(kHoled.substr(0, 36000), 20000, Zeros(16000)), kHoled, 16000, true},
    {"CopyWithinAZeroHeaderIsContinued", &kZeroHeaded, Zeros(20000), kZeroHeaded, 0, true},

    // Everything else keeps every byte below its size.
    {"AnotherBeginningIsExtendedAsItIs", &kSource, Replaced(kSource.substr(0, 36000), 0, "X"),
     Replaced(kSource, 0, "X"), 0, false},
    {"EditedCopyAgreesAgainAfterTheEdit", &kSource, Replaced(kSource, 20000, "edited"),
     Replaced(kSource, 20000, "edited"), 0, false},
    {"OlderVersionWithScatteredChangedBlocks", &kSource,
     Replaced(Replaced(kSource, 9000, Bytes(100, 7)), 24576, Zeros(4096)),
     Replaced(Replaced(kSource, 9000, Bytes(100, 7)), 24576, Zeros(4096)), 0, false},
    {"ShorterFileWithTheSameZeroHeader", &kZeroHeaded, Zeros(32 << 10) + Bytes(400, 5),
     Zeros(32 << 10) + Bytes(400, 5) + kZeroHeaded.substr((32 << 10) + 400), 0, false},
    {"FileOfTheSameSizeWithTheSameZeroHeader", &kZeroHeaded, Zeros(32 << 10) + Bytes(40000 - (32 << 10), 5),
     Zeros(32 << 10) + Bytes(40000 - (32 << 10), 5), 0, false},
    {"LargerFileWithTheSameZeroHeader", &kZeroHeaded, Zeros(32 << 10) + Bytes(20000, 5),
     Zeros(32 << 10) + Bytes(20000, 5), 0, false},
    {"LargerFileThatBeginsAsTheSource", &kSource, kSource + Bytes(100, 5), kSource + Bytes(100, 5),
     0, false},
};

class TailCheckTest : public FakeRunTest {
 protected:
  void Arrange(const std::string& source, const std::string& dest) {
    fake_.AddFile("src", source);
    fake_.AddFile("dst", dest);
    size_before_ = dest.size();
  }

  // The copy phase and the report, as the driver runs them.
  void Run() {
    state_.SourceName = "src";
    state_.DestName = "dst";
    state_.BufferSize = 4096;
    RunCopyPhase(rt_, state_);
    ReportOutcome(rt_, state_);
  }

  std::string Verdict(bool complete, std::size_t size_after) const {
    std::string added = std::to_string(size_after - size_before_);
    for (auto at = static_cast<std::ptrdiff_t>(added.size()) - 3; at > 0; at -= 3) {
      added.insert(static_cast<std::size_t>(at), ",");
    }
    return complete ? CompleteLine(added) : IncompleteLine(added);
  }

  // The bytes written below the resume point: all written to the destination, less its
  // growth.
  int MendedBytes() {
    int written = 0;
    for (const std::string& call : fake_.calls) {
      if (call.starts_with("WriteFile ")) written += std::stoi(call.substr(10));
    }
    for (const std::int32_t line : fake_.console_writes[FakePlatform::kStdOut]) written -= line;
    return written - static_cast<int>(fake_.FileBytes("dst")->size() - size_before_);
  }

  std::size_t size_before_ = 0;
};

class TailCaseTest : public TailCheckTest, public ::testing::WithParamInterface<TailCase> {};

TEST_P(TailCaseTest, MendsOnlyTheSourcesOwnCopyAndSaysCompleteOnlyOverTheSourcesBytes) {
  const TailCase& c = GetParam();
  Arrange(*c.source, c.dest_before);
  Run();
  EXPECT_EQ(Out(), Verdict(c.complete, c.dest_after.size()));
  EXPECT_EQ(MendedBytes(), c.mended);
  EXPECT_TRUE(fake_.FileBytes("dst") == c.dest_after);
  // A larger destination is not even compared.
  EXPECT_EQ(state_.destination.Differs(), !c.complete && c.dest_before.size() <= c.source->size());
}

INSTANTIATE_TEST_SUITE_P(Tails, TailCaseTest, ::testing::ValuesIn(kTailCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A larger destination is no copy that lost its end: neither file is read.
TEST_F(TailCheckTest, LargerDestinationIsNeitherReadNorWritten) {
  Arrange(kSource, kSource + "more");
  Run();
  EXPECT_EQ(fake_.CountCalls(Call::kReadFile), 0);
  EXPECT_EQ(fake_.CountCalls(Call::kReadFromDevice), 0);
  EXPECT_EQ(fake_.CountCalls(Call::kWriteFile), 1);  // the verdict line
}

// The source is asked for each piece of the window while the destination's piece before it
// is read from its device, so that the two devices read at once; a refused request changes
// nothing.
class TailReadAheadTest : public TailCheckTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TailReadAheadTest, SourceReadsEachNextPieceWhileTheDestinationsPieceIsRead) {
  const std::string source = Bytes(600 << 10, 3);
  // Three pieces of 256 KiB from the end of the first stretch, the last one 76,016 bytes.
  Arrange(source, Replaced(source.substr(0, 604400), 598400, Zeros(6000)));
  if (GetParam()) fake_.Fail(Call::kStartReadAhead, 1, kErrorIoDevice, /*and_after=*/true);
  Run();
  std::vector<std::string> window;
  const auto& calls = fake_.calls;
  const auto first = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
    return call.starts_with("StartReadAhead ");
  });
  for (auto call = first; call != calls.end() && !call->starts_with("WriteFile "); ++call) {
    if (call->starts_with("StartReadAhead ") || call->starts_with("ReadFromDevice ")) {
      window.push_back(*call);
    }
  }
  EXPECT_EQ(window, (std::vector<std::string>{
                        "StartReadAhead 4096 262144", "StartReadAhead 266240 262144",
                        "ReadFromDevice 4096 262144", "StartReadAhead 528384 76016",
                        "ReadFromDevice 266240 262144", "ReadFromDevice 528384 76016"}));
  EXPECT_EQ(Out(), CompleteLine("10,000"));
  EXPECT_TRUE(fake_.FileBytes("dst") == source);
}

INSTANTIATE_TEST_SUITE_P(Answers, TailReadAheadTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Refused" : "Taken"; });

// The tail is judged by what the device holds, not by what the cache remembers of an
// earlier run whose write-back failed.
TEST_F(TailCheckTest, TailIsJudgedByWhatTheDeviceHolds) {
  Arrange(kSource, kSource.substr(0, 36000));
  fake_.SetDeviceBytes("dst", Replaced(kSource.substr(0, 36000), 32000, Zeros(4000)));
  Run();
  EXPECT_EQ(Out(), CompleteLine("4,000"));
  EXPECT_EQ(MendedBytes(), 4000);
}

// Below the window only samples of a large copy are read, and one that differs there is
// another file, whatever its end looks like.
TEST_F(TailCheckTest, RegionBelowTheWindowIsSampledAndADifferenceThereLeavesTheFile) {
  const std::string source = Bytes(kUnconfirmedReach + (4 << 20), 3);
  std::string dest = Replaced(source, kFirstStretch, Bytes(kFirstStretch, 4));
  dest.replace(dest.size() - 1000, 1000, Zeros(1000));
  Arrange(source, dest);
  Run();
  EXPECT_EQ(Out(), IncompleteLine("0"));
  EXPECT_TRUE(fake_.FileBytes("dst") == dest);
  // The first stretch, then the first sample, where the file differs.
  const std::string second_read = "ReadFromDevice " + std::to_string(kFirstStretch) + " " +
                                  std::to_string(kFirstStretch);
  EXPECT_EQ(std::count(fake_.calls.begin(), fake_.calls.end(), second_read), 1);
  EXPECT_EQ(fake_.CountCalls(Call::kReadFromDevice), 2);
}

TEST_F(TailCheckTest, SampledCopyWithALostTailIsMended) {
  const std::string source = Bytes(kUnconfirmedReach + (4 << 20), 3);
  Arrange(source, Replaced(source, source.size() - (3 << 20), Zeros(3 << 20)));
  Run();
  EXPECT_EQ(Out(), CompleteLine("0"));
  EXPECT_EQ(MendedBytes(), 3 << 20);
  EXPECT_TRUE(fake_.FileBytes("dst") == source);
  // The first stretch, the samples and the window's pieces: far less than the file.
  EXPECT_LT(fake_.CountCalls(Call::kReadFromDevice), 1 + kSamples + 260);
}

// --- A check that cannot finish ends without "complete" ---------------------------------

const std::string kLostTail = Replaced(kSource, 30000, Zeros(10000));

TEST_F(TailCheckTest, ReadFailureWhileCheckingEndsTheRunBeforeAnythingIsWritten) {
  Arrange(kSource, kLostTail);
  // The window, after the first stretch.
  fake_.Fail(Call::kReadFromDevice, 2, kErrorIoDevice, false, kDestHandle);
  Run();
  EXPECT_EQ(Out(), ErrorLine("Unknown Run-Time error : 1117") + IncompleteLine("0"));
  EXPECT_TRUE(fake_.FileBytes("dst") == kLostTail);
}

// A failure before the check has judged the end (measuring the destination, positioning
// either file at the resume point, measuring the source) leaves a lost tail of the
// source's size unjudged: the sizes agree, and still no complete.
TEST_F(TailCheckTest, FailureBeforeTheCheckEndsWithoutComplete) {
  struct Before {
    const char* what;
    Handle handle;
    int nth_positioning;
  };
  for (const Before& before : {Before{"measuring the destination", kDestHandle, 2},
                               Before{"positioning the source", kSourceHandle, 1},
                               Before{"positioning the destination", kDestHandle, 4},
                               Before{"measuring the source in the check", kSourceHandle, 3}}) {
    FakeRun run;
    run.fake.AddFile("src", kSource);
    run.fake.AddFile("dst", kLostTail);
    run.fake.Fail(Call::kSetFilePointer, before.nth_positioning, kErrorIoDevice, false, before.handle);
    ProgramState state;
    state.SourceName = "src";
    state.DestName = "dst";
    state.BufferSize = 4096;
    RunCopyPhase(run.rt, state);
    ReportOutcome(run.rt, state);
    EXPECT_EQ(run.fake.console[FakePlatform::kStdOut],
              ErrorLine("Unknown Run-Time error : 1117") + IncompleteLine("0"))
        << before.what;
    EXPECT_TRUE(run.fake.FileBytes("dst") == kLostTail) << before.what;
  }
}

TEST_F(TailCheckTest, SourceReadFailureWhileMendingEndsWithoutComplete) {
  Arrange(kSource, kLostTail);
  // The first stretch and the window's one piece compared; then the mending's read.
  fake_.Fail(Call::kReadFile, 3, kErrorReadFault, false, kSourceHandle);
  Run();
  EXPECT_EQ(Out(), ErrorLine("Unknown Run-Time error : 161") + IncompleteLine("0"));
  EXPECT_TRUE(fake_.FileBytes("dst") == kLostTail);
}

TEST_F(TailCheckTest, FullDiskWhileMendingEndsWithoutComplete) {
  Arrange(kSource, kLostTail);
  fake_.Fail(Call::kWriteFile, 1, kErrorDiskFull, false, kDestHandle);
  Run();
  EXPECT_EQ(Out(), ErrorLine("Disk Full") + IncompleteLine("0"));
  EXPECT_EQ(fake_.FileBytes("dst")->size(), kSource.size());
}

TEST_F(TailCheckTest, SourceThatShrinksUnderTheCheckCannotBeJudged) {
  Arrange(kSource, kLostTail);
  fake_.ResizeAfterRead(kSourceHandle, 1, 20000);
  Run();
  EXPECT_EQ(Out(), ErrorLine("Read past end of file") + IncompleteLine("0"));
  EXPECT_TRUE(fake_.FileBytes("dst") == kLostTail);
}

// Mended bytes lie below the resume point, where no cut can take them back: they are
// written through before the copy goes on, and if the device refuses, the size is in doubt.
TEST_F(TailCheckTest, MendedBytesAreWrittenThroughAtOnceOrLeaveTheSizeInDoubt) {
  Arrange(kSource, kLostTail);
  fake_.Fail(Call::kFlushFileBuffers, 2, kErrorIoDevice);  // the first confirms the earlier run
  Run();
  EXPECT_EQ(Out(), ErrorLine("Unknown Run-Time error : 1117") + FallbackLine());
  EXPECT_TRUE(state_.destination.SizeInDoubt());
  EXPECT_EQ(fake_.FileBytes("dst")->size(), kSource.size());
}

// A destination deleted while the run held it open is gone once the program ends.
TEST_F(TailCheckTest, DestinationThatLostItsNameGetsNoComplete) {
  Arrange(kSource, kSource.substr(0, 36000));
  fake_.Unname("dst");
  Run();
  EXPECT_EQ(Out(), ErrorLine("File not found") + IncompleteLine("4,000"));
}

}  // namespace
}  // namespace tolvane
