#include "copy/completion_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "copy/block_file.h"
#include "copy/program_state.h"
#include "rt/failures.h"
#include "rt/os_error.h"
#include "support/fake_platform.h"
#include "support/fake_run_test.h"

namespace tolvane {
namespace {

using Call = FakePlatform::Call;

class ReportTest : public FakeRunTest {
 protected:
  // Both files open as the copy phase leaves them, the source first.
  void OpenBoth(std::int64_t source_size, std::int64_t dest_size, std::int64_t resume_offset,
                bool resume_offset_taken = true) {
    fake_.AddFile("src", std::string(static_cast<std::size_t>(source_size), 's'));
    fake_.AddFile("dst", std::string(static_cast<std::size_t>(dest_size), 'd'));
    AttachPath(state_.SourceFile, "src");
    OpenExisting(rt_, state_.SourceFile, kOpenModeRead);
    AttachPath(state_.DestFile, "dst");
    OpenExisting(rt_, state_.DestFile, kOpenModeReadWrite);
    ASSERT_EQ(rt_.LastIoError, 0);
    state_.ResumeOffset = resume_offset;
    state_.resume_offset_taken = resume_offset_taken;
  }

  void ExpectBothClosed() {
    EXPECT_EQ(state_.DestFile.state, FileState::kClosed);
    EXPECT_EQ(state_.SourceFile.state, FileState::kClosed);
  }
};

// --- The verdict -----------------------------------------------------------------------

struct Verdict {
  const char* name;
  std::int64_t source_size;
  std::int64_t dest_size;
  std::int64_t resume_offset;
  std::string line;
  bool resume_offset_taken = true;
};

const Verdict kVerdicts[] = {
    {"EqualSizesAreCompleteWithTheBytesAdded", 10, 10, 4, CompleteLine("6")},
    {"DifferentSizesAreIncomplete", 10, 8, 4, IncompleteLine("4")},
    {"DestinationLongerThanTheSourceAddedNothing", 10, 12, 12, IncompleteLine("0")},
    {"EmptyFilesAreComplete", 0, 0, 0, CompleteLine("0")},
    // The copy phase could not take the destination's size, so it wrote nothing.
    {"UnmeasuredResumePointCountsNothingAdded", 10, 10, 0, CompleteLine("0"), false},
    {"DestinationShortenedBelowTheResumePointGivesANegativeCount", 2048, 0, 1024,
     IncompleteLine("-1,024")},
};

class ReportVerdictTest : public ReportTest, public ::testing::WithParamInterface<Verdict> {};

TEST_P(ReportVerdictTest, PrintsTheVerdictLineThenClosesTheDestinationAndTheSource) {
  const Verdict& c = GetParam();
  OpenBoth(c.source_size, c.dest_size, c.resume_offset, c.resume_offset_taken);
  ReportOutcome(rt_, state_);
  EXPECT_EQ(Out(), c.line);
  EXPECT_EQ(state_.FinalDestSize, c.dest_size);
  EXPECT_EQ(state_.ResumeOffset, c.resume_offset);
  EXPECT_EQ(fake_.closed_handles, (std::vector<Handle>{kDestHandle, kSourceHandle}));
  ExpectBothClosed();
}

INSTANTIATE_TEST_SUITE_P(Situations, ReportVerdictTest, ::testing::ValuesIn(kVerdicts),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The fallback ----------------------------------------------------------------------

struct FailedMeasurement {
  const char* name;
  Handle handle;
  int nth;  // of the positioning calls on that handle
  std::int64_t final_dest_size;
};

// Each measurement is three positioning calls: the destination's make 1 to 3 and 4 to 6.
const FailedMeasurement kFailedMeasurements[] = {
    {"FirstDestinationMeasurementKeepsTheFinalSizeAtZero", kDestHandle, 3, 0},
    {"SecondDestinationMeasurement", kDestHandle, 6, 7},
    {"SourceMeasurement", kSourceHandle, 1, 7},
};

class ReportFailedMeasurementTest : public ReportTest,
                                    public ::testing::WithParamInterface<FailedMeasurement> {};

TEST_P(ReportFailedMeasurementTest, PrintsTheFallbackLineAndStillClosesBothFiles) {
  const FailedMeasurement& c = GetParam();
  OpenBoth(10, 7, 3);
  fake_.Fail(Call::kSetFilePointer, c.nth, 21, false, c.handle);
  ReportOutcome(rt_, state_);
  EXPECT_EQ(fake_.InjectedFailures(), 1);
  EXPECT_EQ(Out(), FallbackLine());
  EXPECT_EQ(state_.FinalDestSize, c.final_dest_size);
  EXPECT_EQ(fake_.closed_handles, (std::vector<Handle>{kDestHandle, kSourceHandle}));
  ExpectBothClosed();
  EXPECT_EQ(rt_.LastIoError, 0);
}

INSTANTIATE_TEST_SUITE_P(Measurements, ReportFailedMeasurementTest,
                         ::testing::ValuesIn(kFailedMeasurements),
                         [](const auto& info) { return std::string(info.param.name); });

// The sizes agree, but the source lost bytes during the run: no "complete".
TEST_F(ReportTest, SourceThatShrankDuringTheRunIsIncompleteWhateverTheSizes) {
  OpenBoth(10, 10, 4);
  state_.source.SetForTest(0, /*shrank=*/true);
  ReportOutcome(rt_, state_);
  EXPECT_EQ(Out(), IncompleteLine("6"));
}

// The copy stopped on a failure of the source, and the source now measures as long as the
// copy: a share's driver that keeps the size a short read came to, when it went away. Larger
// before, the source lost bytes: no "complete" over a copy of part of it.
TEST_F(ReportTest, SourceFoundShorterOnlyByTheReportIsIncomplete) {
  OpenBoth(4, 4, 0);
  state_.source.SetForTest(10, /*shrank=*/false);
  ReportOutcome(rt_, state_);
  EXPECT_EQ(Out(), IncompleteLine("4"));
}

// --- Writing the destination through ----------------------------------------------------

// After a failure stopped the copy, what this run wrote since its last checkpoint is still
// in the system's cache: it is written through before the sizes are measured.
TEST_F(ReportTest, UnconfirmedWritesAreWrittenThroughBeforeTheFirstSizeQuery) {
  OpenBoth(10, 10, 4);
  state_.destination.SetForTest(8, 10);
  const std::size_t before = fake_.calls.size();
  ReportOutcome(rt_, state_);
  ASSERT_GE(fake_.calls.size(), before + 2);
  EXPECT_EQ(fake_.calls[before], "FlushFileBuffers");
  EXPECT_EQ(fake_.calls[before + 1], "SetFilePointer 0 current");
  EXPECT_EQ(Out(), CompleteLine("6"));
}

TEST_F(ReportTest, DestinationTheCopyWroteThroughIsMeasuredAsItIs) {
  OpenBoth(10, 10, 4);
  ReportOutcome(rt_, state_);
  EXPECT_EQ(fake_.CountCalls(Call::kFlushFileBuffers), 0);
  EXPECT_EQ(Out(), CompleteLine("6"));
}

// A write-back that fails (a failing stick, a full disk) means the bytes since the last
// checkpoint may not be on the device: they are cut off, back to the confirmed size, and
// the verdict counts what remains.
class ReportFailedWriteThroughTest : public ReportTest,
                                     public ::testing::WithParamInterface<OsError> {};

TEST_P(ReportFailedWriteThroughTest, CutsBackTheRefusedBytesAndCountsWhatRemains) {
  OpenBoth(10, 10, 4);
  state_.destination.SetForTest(7, 10);
  fake_.Fail(Call::kFlushFileBuffers, 1, GetParam(), false, kDestHandle);
  ReportOutcome(rt_, state_);
  EXPECT_EQ(fake_.InjectedFailures(), 1);
  EXPECT_EQ(fake_.FileBytes("dst"), "ddddddd");
  EXPECT_EQ(Out(), IncompleteLine("3"));
  EXPECT_EQ(state_.FinalDestSize, 7);
  EXPECT_EQ(fake_.closed_handles, (std::vector<Handle>{kDestHandle, kSourceHandle}));
  ExpectBothClosed();
  EXPECT_EQ(rt_.LastIoError, 0);
}

// EIO, ERROR_WRITE_FAULT, ERROR_DISK_FULL, ERROR_DEVICE_NOT_CONNECTED
INSTANTIATE_TEST_SUITE_P(Errors, ReportFailedWriteThroughTest,
                         ::testing::Values(1117u, 29u, 112u, 1167u),
                         [](const auto& info) { return "Error" + std::to_string(info.param); });

// A size that may count bytes the device never took is no basis for a verdict.
TEST_F(ReportTest, WriteThroughAndCutBackBothFailingGiveTheFallbackWithoutMeasuring) {
  OpenBoth(10, 10, 4);
  state_.destination.SetForTest(7, 10);
  fake_.Fail(Call::kFlushFileBuffers, 1, kErrorIoDevice);
  fake_.Fail(Call::kSetEndOfFile, 1, kErrorIoDevice);
  ReportOutcome(rt_, state_);
  EXPECT_EQ(Out(), FallbackLine());
  EXPECT_EQ(fake_.CountCalls(Call::kSetFilePointer), 0);
  EXPECT_EQ(fake_.FileBytes("dst"), std::string(10, 'd'));
  EXPECT_EQ(state_.FinalDestSize, 0);
  ExpectBothClosed();
  EXPECT_EQ(rt_.LastIoError, 0);
}

// A file system that does not take the write-through request confirms nothing: the line
// may not claim the copy is on the device, and nothing is taken back, since nothing failed.
TEST_F(ReportTest, WriteThroughTheFileSystemDoesNotTakeGivesTheFallbackAndCutsNothing) {
  OpenBoth(10, 10, 4);
  state_.destination.SetForTest(7, 10);
  fake_.Fail(Call::kFlushFileBuffers, 1, kErrorInvalidFunction);
  ReportOutcome(rt_, state_);
  EXPECT_EQ(Out(), FallbackLine());
  EXPECT_EQ(fake_.CountCalls(Call::kSetEndOfFile), 0);
  EXPECT_EQ(fake_.FileBytes("dst"), std::string(10, 'd'));
  ExpectBothClosed();
  EXPECT_EQ(rt_.LastIoError, 0);
}

TEST_F(ReportTest, SizeInDoubtSinceTheCopyPhaseGivesTheFallbackWithoutWritingThrough) {
  OpenBoth(10, 10, 0, false);
  state_.destination.SetForTest(0, 0, /*size_in_doubt=*/true);
  ReportOutcome(rt_, state_);
  EXPECT_EQ(Out(), FallbackLine());
  EXPECT_EQ(fake_.CountCalls(Call::kFlushFileBuffers), 0);
  EXPECT_EQ(fake_.CountCalls(Call::kSetFilePointer), 0);
  ExpectBothClosed();
}

TEST_F(ReportTest, FilesThatWereNeverGivenAPathGiveTheFallbackWithoutAnyFileCall) {
  ReportOutcome(rt_, state_);
  EXPECT_EQ(Out(), FallbackLine());
  EXPECT_EQ(fake_.CountCalls(Call::kFlushFileBuffers), 0);
  EXPECT_EQ(fake_.CountCalls(Call::kSetFilePointer), 0);
  EXPECT_EQ(fake_.CountCalls(Call::kCloseHandle), 0);
  EXPECT_EQ(state_.FinalDestSize, 0);
  EXPECT_EQ(rt_.LastIoError, 0);
}

TEST_F(ReportTest, DestinationThatFailedToOpenGivesTheFallbackAndTheSourceIsClosed) {
  fake_.AddFile("src", "abc");
  AttachPath(state_.SourceFile, "src");
  OpenExisting(rt_, state_.SourceFile, kOpenModeRead);
  AttachPath(state_.DestFile, "dst");
  ReportOutcome(rt_, state_);
  EXPECT_EQ(Out(), FallbackLine());
  EXPECT_EQ(fake_.CountCalls(Call::kFlushFileBuffers), 0);
  EXPECT_EQ(fake_.CountCalls(Call::kSetFilePointer), 0);
  EXPECT_EQ(fake_.closed_handles, std::vector<Handle>{kSourceHandle});
  ExpectBothClosed();
}

// --- Console failures ------------------------------------------------------------------

TEST_F(ReportTest, VerdictLineLostAtItsLineEndIsFollowedByTheFallbackOnALineOfItsOwn) {
  OpenBoth(10, 10, 0);
  fake_.Fail(Call::kWriteFile, 1, kErrorAccessDenied, false, FakePlatform::kStdOut);
  ReportOutcome(rt_, state_);
  EXPECT_EQ(Out(), FallbackLine());
  ExpectBothClosed();
}

TEST_F(ReportTest, FailureAfterTheHeadContinuesTheBegunLineWithTheFallbackText) {
  // The count is converted for a UTF-8 console, and the conversion finds no memory.
  Start(932, 65001);
  OpenBoth(10, 10, 0);
  fake_.RunOutOfMemoryAtConversion(1);
  ReportOutcome(rt_, state_);
  EXPECT_EQ(fake_.InjectedFailures(), 1);
  // "完了 (" + fallback text
  EXPECT_EQ(Out(), "\x8a\xae\x97\xb9\x20\x28" + FallbackLine());
  ExpectBothClosed();
}

TEST_F(ReportTest, FallbackLineThatCannotBeWrittenEscapesAndLeavesBothFilesOpen) {
  OpenBoth(10, 10, 0);
  fake_.Fail(Call::kWriteFile, 1, kErrorAccessDenied, true, FakePlatform::kStdOut);
  EXPECT_EQ(TextOfRaised([&] { ReportOutcome(rt_, state_); }),
            (FailureText{"EInOutError", "Disk Full"}));
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(fake_.CountCalls(Call::kCloseHandle), 0);
  EXPECT_EQ(state_.DestFile.state, FileState::kOpenForReadingAndWriting);
  EXPECT_EQ(state_.SourceFile.state, FileState::kOpenForReading);
}

// --- Closing ---------------------------------------------------------------------------

TEST_F(ReportTest, FailedClosesPrintNothingAndTheSourceIsClosedAfterTheDestinationFailed) {
  OpenBoth(10, 8, 0);
  fake_.Fail(Call::kCloseHandle, 1, kErrorInvalidHandle, true);
  ReportOutcome(rt_, state_);
  EXPECT_EQ(fake_.InjectedFailures(), 2);
  EXPECT_EQ(Out(), IncompleteLine("8"));
  EXPECT_EQ(fake_.closed_handles, (std::vector<Handle>{kDestHandle, kSourceHandle}));
  ExpectBothClosed();
  EXPECT_EQ(rt_.LastIoError, 0);
}

}  // namespace
}  // namespace tolvane
