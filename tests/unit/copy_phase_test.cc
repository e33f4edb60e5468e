#include "copy/copy_phase.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "copy/program_state.h"
#include "rt/os_error.h"
#include "rt/runtime.h"
#include "support/fake_platform.h"
#include "support/fake_run_test.h"

namespace tolvane {
namespace {

using Call = FakePlatform::Call;

class CopyPhaseTest : public FakeRunTest {
 protected:
  void Run(const std::string& source, const std::string& dest, std::int32_t buffer_size) {
    state_.SourceName = source;
    state_.DestName = dest;
    state_.BufferSize = buffer_size;
    RunCopyPhase(rt_, state_);
  }

  // The byte counts of the file calls of one kind, in order ("ReadFile 4" gives 4).
  std::vector<int> Counts(const std::string& call) const {
    std::vector<int> counts;
    for (const std::string& entry : fake_.calls) {
      if (entry.rfind(call + " ", 0) == 0) counts.push_back(std::stoi(entry.substr(call.size())));
    }
    return counts;
  }
};

TEST_F(CopyPhaseTest, FreshCopyCopiesTheWholeSourceInBlocks) {
  fake_.AddFile("src", "0123456789");
  Run("src", "dst", 4);
  EXPECT_EQ(fake_.FileBytes("dst"), "0123456789");
  EXPECT_EQ(fake_.CountCalls(FakePlatform::Call::kReadFile), 3);
  EXPECT_EQ(fake_.console[FakePlatform::kStdOut], "");
}

// --- A failure at each step ------------------------------------------------------------

struct StepFailure {
  const char* step;
  std::optional<std::string> dest_before;  // nullopt: the destination is absent
  Call call;
  int nth;
  std::optional<Handle> handle;  // the calls on this handle only
  OsError error;
  const char* message;
  FileState source_state;
  FileState dest_state;
  std::int64_t resume_offset;
  std::optional<std::string> dest_after;  // nullopt: still absent
};

constexpr Handle kSrc = kSourceHandle;
constexpr Handle kDst = kDestHandle;
constexpr auto kClosed = FileState::kClosed;
constexpr auto kReading = FileState::kOpenForReading;
constexpr auto kReadWrite = FileState::kOpenForReadingAndWriting;

// The source is "0123456789" and the buffer 4 bytes. Positioning calls per handle: the
// destination's size query makes its calls 1 to 3 and its move the 4th; the source's move
// is its call 1. An existing destination's beginning is then compared with the source's
// (a move to 0 on each, the source's 2nd, and a move back to the resume point, its 3rd);
// each end test then makes four (4 to 7 before the first block).
const StepFailure kStepFailures[] = {
    {"SourceOpenWithAbsentDestination", std::nullopt, Call::kOpenFile, 1, {}, 32,
     "Access denied", kClosed, kClosed, 0, std::nullopt},
    {"SourceOpenWithExistingDestination", "0123", Call::kOpenFile, 1, {}, 2,
     "File not found", kClosed, kClosed, 0, "0123"},
    {"DestinationOpen", "0123", Call::kOpenFile, 2, {}, 5,
     "Access denied", kReading, kClosed, 0, "0123"},
    {"DestinationCreate", std::nullopt, Call::kOpenFile, 2, {}, 3,
     "Invalid filename", kReading, kClosed, 0, std::nullopt},
    {"SizeQueryFirstCall", "0123", Call::kSetFilePointer, 1, kDst, 21,
     "Unknown Run-Time error : 152", kReading, kReadWrite, 0, "0123"},
    {"SizeQueryLastCallOnACreatedDestination", std::nullopt, Call::kSetFilePointer, 3, kDst,
     1167, "Unknown Run-Time error : 1167", kReading, kReadWrite, 0, ""},
    {"SourcePositioning", "0123", Call::kSetFilePointer, 1, kSrc, 87,
     "Unknown Run-Time error : 087", kReading, kReadWrite, 4, "0123"},
    {"DestinationPositioning", "0123", Call::kSetFilePointer, 4, kDst, 6,
     "Invalid file handle", kReading, kReadWrite, 4, "0123"},
    // The source's size, before an existing destination is compared with it; then the
    // beginnings: nothing is written yet.
    {"SourceSizeBeforeTheComparison", "0123", Call::kSetFilePointer, 3, kSrc, 21,
     "Unknown Run-Time error : 152", kReading, kReadWrite, 4, "0123"},
    {"SourceBeginning", "0123", Call::kReadFile, 1, kSrc, 30,
     "Unknown Run-Time error : 161", kReading, kReadWrite, 4, "0123"},
    {"DestinationBeginning", "0123", Call::kReadFromDevice, 1, kDst, 1117,
     "Unknown Run-Time error : 1117", kReading, kReadWrite, 4, "0123"},
    // After the source's move, its size and the two moves of the comparison, the end test.
    {"EndTestSizeQuery", "0123", Call::kSetFilePointer, 7, kSrc, 64,
     "Unknown Run-Time error : 064", kReading, kReadWrite, 4, "0123"},
    {"EndTestPositionCall", "0123", Call::kSetFilePointer, 10, kSrc, 1117,
     "Unknown Run-Time error : 1117", kReading, kReadWrite, 4, "0123"},
    {"EndTestAfterOneBlock", "0123", Call::kSetFilePointer, 11, kSrc, 21,
     "Unknown Run-Time error : 152", kReading, kReadWrite, 4, "01234567"},
    {"FirstRead", "0123", Call::kReadFile, 2, kSrc, 30,
     "Unknown Run-Time error : 161", kReading, kReadWrite, 4, "0123"},
    {"SecondRead", std::nullopt, Call::kReadFile, 2, kSrc, 23,
     "Unknown Run-Time error : 154", kReading, kReadWrite, 0, "0123"},
    {"SecondWrite", "0123", Call::kWriteFile, 2, kDst, 112,
     "Disk Full", kReading, kReadWrite, 4, "01234567"},
    // Failures of other types than EInOutError end the phase the same way.
    {"WriteOfAFileTooLarge", "0123", Call::kWriteFile, 1, kDst, 223,
     "Variant array cannot be created", kReading, kReadWrite, 4, "0123"},
    {"ReadWithInvalidFunction", "0123", Call::kReadFile, 1, kSrc, 1,
     "Out of memory", kReading, kReadWrite, 4, "0123"},
    // What an earlier run left cannot be confirmed on the device: nothing is written.
    {"WriteThroughOfTheExistingDestination", "0123", Call::kFlushFileBuffers, 1, kDst, 1117,
     "Unknown Run-Time error : 1117", kReading, kReadWrite, 0, "0123"},
    // The device refuses the copy at its last checkpoint: it is cut back to the resume point.
    {"LastCheckpoint", "0123", Call::kFlushFileBuffers, 2, kDst, 1117,
     "Unknown Run-Time error : 1117", kReading, kReadWrite, 4, "0123"},
    {"LastCheckpointOfACreatedDestination", std::nullopt, Call::kFlushFileBuffers, 1, kDst, 29,
     "Unknown Run-Time error : 160", kReading, kReadWrite, 0, ""},
};

class CopyPhaseStepFailureTest : public CopyPhaseTest,
                                 public ::testing::WithParamInterface<StepFailure> {};

TEST_P(CopyPhaseStepFailureTest, EndsWithTheErrorLineAndLeavesTheStateOfThatStep) {
  const StepFailure& c = GetParam();
  fake_.AddFile("src", "0123456789");
  if (c.dest_before) fake_.AddFile("dst", *c.dest_before);
  fake_.Fail(c.call, c.nth, c.error, false, c.handle);

  Run("src", "dst", 4);

  EXPECT_EQ(fake_.InjectedFailures(), 1);
  EXPECT_EQ(Out(), ErrorLine(c.message));
  EXPECT_EQ(state_.SourceFile.state, c.source_state);
  EXPECT_EQ(state_.DestFile.state, c.dest_state);
  EXPECT_EQ(state_.ResumeOffset, c.resume_offset);
  EXPECT_EQ(fake_.FileBytes("dst"), c.dest_after);
  EXPECT_EQ(fake_.FileBytes("src"), "0123456789");
  EXPECT_EQ(rt_.LastIoError, 0);
}

INSTANTIATE_TEST_SUITE_P(EachStep, CopyPhaseStepFailureTest, ::testing::ValuesIn(kStepFailures),
                         [](const auto& info) { return std::string(info.param.step); });

TEST_F(CopyPhaseTest, BufferAboveTheMemoryLimitIsOutOfMemory) {
  fake_.AddFile("src", "0123456789");
  fake_.AddFile("dst", "01");
  fake_.available_memory = 4 + kRoomForTheProgram - 1;
  Run("src", "dst", 4);
  EXPECT_EQ(Out(), ErrorLine("Out of memory"));
  EXPECT_EQ(state_.CopyBuffer, nullptr);
  EXPECT_EQ(state_.ResumeOffset, 2);  // refused where the buffer is made, after the moves
  EXPECT_EQ(fake_.CountCalls(Call::kReadFile), 0);
  EXPECT_EQ(fake_.FileBytes("dst"), "01");
}

TEST_F(CopyPhaseTest, BufferWithinTheMemoryLimitCopies) {
  fake_.AddFile("src", "0123456789");
  fake_.available_memory = 4 + kRoomForTheProgram;
  Run("src", "dst", 4);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(fake_.FileBytes("dst"), "0123456789");
}

TEST_F(CopyPhaseTest, SourceThatCannotBeOpenedLeavesTheDestinationUnnamedAndUnlooked) {
  fake_.AddFile("src", "abc");
  fake_.Fail(Call::kOpenFile, 1, kErrorFileNotFound);
  Run("src", "dst", 4);
  EXPECT_EQ(state_.DestFile.path, "");
  for (const std::string& entry : fake_.calls) EXPECT_EQ(entry.find("dst"), std::string::npos);
  EXPECT_FALSE(fake_.Exists("dst"));
}

TEST_F(CopyPhaseTest, FullDiskKeepsThePartOfTheFailingBlockThatFit) {
  fake_.AddFile("src", "0123456789");
  fake_.SetDiskCapacity(10 + 6);
  Run("src", "dst", 4);
  EXPECT_EQ(Out(), ErrorLine("Disk Full"));
  EXPECT_EQ(fake_.FileBytes("dst"), "012345");
}

TEST_F(CopyPhaseTest, SameFileAsSourceAndDestinationIsRefusedAndUntouched) {
  fake_.AddFile("f", "abc");
  Run("f", "f", 4);
  EXPECT_EQ(Out(), ErrorLine("Access denied"));
  EXPECT_EQ(state_.SourceFile.state, FileState::kOpenForReading);
  EXPECT_EQ(state_.DestFile.state, FileState::kClosed);
  EXPECT_EQ(fake_.FileBytes("f"), "abc");
}

TEST_F(CopyPhaseTest, EmptyDestinationNameUsesTheStandardOutputHandle) {
  fake_.AddFile("src", "abc");
  // Standard output is a pipe here, which cannot be positioned (ERROR_SEEK_ON_DEVICE).
  fake_.Fail(Call::kSetFilePointer, 1, kErrorSeekOnDevice, true, FakePlatform::kStdOut);
  Run("src", "", 4);
  EXPECT_EQ(state_.DestFile.handle, FakePlatform::kStdOut);
  EXPECT_EQ(state_.DestFile.state, FileState::kOpenForReadingAndWriting);
  EXPECT_EQ(fake_.CountCalls(Call::kOpenFile), 1);
  EXPECT_EQ(Out(), ErrorLine("Unknown Run-Time error : 132"));
}

// --- Order of the calls ----------------------------------------------------------------

TEST_F(CopyPhaseTest, OpensTheSourceFirstThenMeasuresAndPositionsBeforeEachBlock) {
  fake_.AddFile("src", "abcdef");
  fake_.AddFile("dst", "ab");
  Run("src", "dst", 3);
  ASSERT_FALSE(fake_.calls.empty());
  EXPECT_EQ(fake_.calls.front(), "OpenFile src r existing");
  std::vector<std::string> file_calls;
  for (const std::string& entry : fake_.calls) {
    const bool existence_test = entry.rfind("GetFileAttributes", 0) == 0 ||
                                entry.rfind("FindDirectoryEntry", 0) == 0 ||
                                entry.rfind("ReadLinkTarget", 0) == 0;
    if (!existence_test) file_calls.push_back(entry);
  }
  const std::vector<std::string> expected = {
      "OpenFile src r existing",
      "OpenFile dst rw existing",
      // What an earlier run left is written through before its size is trusted.
      "FlushFileBuffers",
      // The destination's size, its position put back.
      "SetFilePointer 0 current", "SetFilePointer 0 end", "SetFilePointer 0 begin",
      // Both files to the resume point.
      "SetFilePointer 2 begin", "SetFilePointer 2 begin",
      // The source's size: the destination is not larger. Its beginning is the source's
      // (its first stretch is all of it here, so no tail is left to compare), the
      // destination's as its device holds it; both go back to the resume point.
      "SetFilePointer 0 current", "SetFilePointer 0 end", "SetFilePointer 2 begin",
      "SetFilePointer 0 begin", "ReadFile 2", "ReadFromDevice 0 2",
      "SetFilePointer 2 begin", "SetFilePointer 2 begin",
      // Each block: the end test's four calls, one read, one write.
      "SetFilePointer 0 current", "SetFilePointer 0 end", "SetFilePointer 2 begin",
      "SetFilePointer 0 current", "ReadFile 3", "WriteFile 3",
      "SetFilePointer 0 current", "SetFilePointer 0 end", "SetFilePointer 5 begin",
      "SetFilePointer 0 current", "ReadFile 3", "WriteFile 1",
      "SetFilePointer 0 current", "SetFilePointer 0 end", "SetFilePointer 6 begin",
      "SetFilePointer 0 current",
      // At the source's end, the last checkpoint, then whether the destination still has
      // its name.
      "FlushFileBuffers", "GetHandleIdentity",
  };
  EXPECT_EQ(file_calls, expected);
  EXPECT_EQ(fake_.FileBytes("dst"), "abcdef");
}

TEST_F(CopyPhaseTest, SourceMovesBeforeTheDestination) {
  fake_.AddFile("src", "0123456789");
  fake_.AddFile("dst", "0123");
  fake_.Fail(Call::kSetFilePointer, 1, kErrorInvalidParameter, false, kSrc);
  Run("src", "dst", 4);
  // The destination's size query and the source's failed move: the destination never moved.
  EXPECT_EQ(fake_.CountCalls(Call::kSetFilePointer), 3 + 1);
  EXPECT_EQ(Out(), ErrorLine("Unknown Run-Time error : 087"));
}

// --- Resuming --------------------------------------------------------------------------

struct ResumeCase {
  const char* name;
  std::string source;
  std::optional<std::string> dest_before;
  std::string dest_after;
  std::int64_t resume_offset;
  int reads;
};

const ResumeCase kResumeCases[] = {
    {"AbsentDestinationGetsTheWholeSource", "0123456789", std::nullopt, "0123456789", 0, 3},
    // An existing destination's beginning is compared with the source's first (one read of
    // the source, one of the destination's device) before the copy reads on.
    {"ShorterPrefixIsContinued", "0123456789", "0123", "0123456789", 4, 1 + 2},
    {"EqualSizeCopiesNothing", "0123456789", "0123456789", "0123456789", 10, 1},
    {"LongerDestinationIsNeitherReadIntoNorShortened", "0123456789", "0123456789AB",
     "0123456789AB", 12, 0},
    {"DestinationThatIsNoPrefixIsExtendedFromItsOwnSize", "0123456789", "abcd", "abcd456789", 4,
     1 + 2},
    {"EmptySourceCreatesAnEmptyDestination", "", std::nullopt, "", 0, 0},
};

class CopyPhaseResumeTest : public CopyPhaseTest,
                            public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(CopyPhaseResumeTest, ResumesAtTheDestinationsSize) {
  const ResumeCase& c = GetParam();
  fake_.AddFile("src", c.source);
  if (c.dest_before) fake_.AddFile("dst", *c.dest_before);
  Run("src", "dst", 4);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(fake_.FileBytes("dst"), c.dest_after);
  EXPECT_EQ(state_.ResumeOffset, c.resume_offset);
  EXPECT_EQ(fake_.CountCalls(Call::kReadFile), c.reads);
  EXPECT_EQ(state_.SourceFile.state, FileState::kOpenForReading);
  EXPECT_EQ(state_.DestFile.state, FileState::kOpenForReadingAndWriting);
  EXPECT_EQ(state_.OpenMode, c.dest_before ? kOpenModeReadWrite : kOpenModeRead);
}

INSTANTIATE_TEST_SUITE_P(Destinations, CopyPhaseResumeTest, ::testing::ValuesIn(kResumeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Blocks ----------------------------------------------------------------------------

struct BlockCase {
  const char* name;
  int source_size;
  std::int32_t buffer_size;
  std::vector<int> reads;
  std::vector<int> writes;
};

const BlockCase kBlockCases[] = {
    {"SourceShorterThanTheBufferTakesOneRead", 3, 8, {8}, {3}},
    {"FullBlocksThenTheRest", 10, 4, {4, 4, 4}, {4, 4, 2}},
    {"ExactMultipleMakesNoEmptyRead", 8, 4, {4, 4}, {4, 4}},
    {"BufferOfOneByteCopiesByteByByte", 3, 1, {1, 1, 1}, {1, 1, 1}},
};

class CopyPhaseBlockTest : public CopyPhaseTest,
                           public ::testing::WithParamInterface<BlockCase> {};

TEST_P(CopyPhaseBlockTest, EveryReadAsksForTheBufferAndEveryWriteTakesWhatWasRead) {
  const BlockCase& c = GetParam();
  std::string source;
  for (int i = 0; i < c.source_size; ++i) source += static_cast<char>('a' + i % 26);
  fake_.AddFile("src", source);
  Run("src", "dst", c.buffer_size);
  EXPECT_EQ(Counts("ReadFile"), c.reads);
  EXPECT_EQ(Counts("WriteFile"), c.writes);
  // Besides the size query and the two moves, four positioning calls per end test.
  const int end_tests = static_cast<int>(c.reads.size()) + 1;
  EXPECT_EQ(fake_.CountCalls(Call::kSetFilePointer), 3 + 2 + 4 * end_tests);
  // The blocks go to the system without waiting; the copy is written through once, at its
  // end, and then only looked up.
  EXPECT_EQ(fake_.CountCalls(Call::kFlushFileBuffers), 1);
  EXPECT_EQ(fake_.calls.end()[-2], "FlushFileBuffers");
  EXPECT_EQ(fake_.calls.back(), "GetHandleIdentity");
  EXPECT_EQ(fake_.FileBytes("dst"), source);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopyPhaseBlockTest, ::testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A destination held in memory (tmpfs) under a memory limit: the copy stops before the
// system would end it, as on a full disk, with every block it wrote in place; the room left
// is asked for only when what was handed over since may have used it up.
TEST_F(CopyPhaseTest, DestinationHeldInMemoryStopsBeforeTheMemoryLimitAsAFullDisk) {
  const std::string source(30000, 'x');
  fake_.AddFile("src", source);
  fake_.held_in_memory.insert("dst");
  fake_.available_memory = kRoomForTheProgram + 10000;
  Run("src", "dst", 4096);
  EXPECT_EQ(Out(), ErrorLine("Disk Full"));
  EXPECT_EQ(fake_.FileBytes("dst"), source.substr(0, 8192));
  EXPECT_EQ(fake_.available_memory_readings, 1 + 2);  // the buffer's, then the copy's two
}

TEST_F(CopyPhaseTest, DestinationNotHeldInMemoryNeverAsksForTheRoomLeft) {
  fake_.AddFile("src", std::string(30000, 'x'));
  fake_.available_memory = kRoomForTheProgram + 10000;
  Run("src", "dst", 4096);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(fake_.available_memory_readings, 1);  // the buffer's
}

// A source that loses bytes under the copy (a share gone, whose driver served zeros and
// then a shorter file) stops the copy as a failed read would, and gets no "complete".
// The end test's behaviours hold whichever way it takes the size: a source that grows is
// followed, one that shrinks is caught before the next block, and a size that is a
// multiple of the buffer gets no read past it.
class CopyPhaseSizeQueryTest : public FakeRunTest, public ::testing::WithParamInterface<bool> {
 protected:
  CopyPhaseSizeQueryTest() { fake_.sizes_in_one_call = GetParam(); }
  void Run(std::int32_t buffer_size) {
    state_.SourceName = "src";
    state_.DestName = "dst";
    state_.BufferSize = buffer_size;
    RunCopyPhase(rt_, state_);
  }
};

TEST_P(CopyPhaseSizeQueryTest, GrowingSourceIsFollowed) {
  fake_.AddFile("src", "0123456789");
  fake_.ResizeAfterRead(kSrc, 1, 12);
  Run(4);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(fake_.FileBytes("dst"), std::string("0123456789") + '\0' + '\0');
}

TEST_P(CopyPhaseSizeQueryTest, ShrinkingSourceIsCaughtBeforeTheNextBlock) {
  fake_.AddFile("src", "0123456789");
  fake_.ResizeAfterRead(kSrc, 1, 4);
  Run(4);
  EXPECT_EQ(Out(), ErrorLine("Read past end of file"));
  EXPECT_TRUE(state_.source.Shrank());
  EXPECT_EQ(fake_.FileBytes("dst"), "0123");
}

TEST_P(CopyPhaseSizeQueryTest, SizeThatIsAMultipleOfTheBufferGetsNoReadPastIt) {
  fake_.AddFile("src", "01234567");
  Run(4);
  EXPECT_EQ(fake_.CountCalls(Call::kReadFile), 2);
  EXPECT_EQ(fake_.FileBytes("dst"), "01234567");
}

// The size query failing at each end test in turn, the size call and then the positioning
// that follows it: what was copied before it stays, and its error is the line.
class OneCallSizeQueryFailureTest : public FakeRunTest, public ::testing::WithParamInterface<int> {};

TEST_P(OneCallSizeQueryFailureTest, KeepsWhatWasCopiedBeforeIt) {
  const int nth = GetParam();
  fake_.sizes_in_one_call = true;
  fake_.AddFile("src", "0123456789");
  fake_.Fail(Call::kGetFileSize, nth, kErrorNetNameDeleted, false, kSrc);
  fake_.Fail(Call::kSetFilePointer, 2, kErrorNetNameDeleted, false, kSrc);
  state_.SourceName = "src";
  state_.DestName = "dst";
  state_.BufferSize = 4;
  RunCopyPhase(rt_, state_);
  EXPECT_EQ(Out(), ErrorLine("Unknown Run-Time error : 064"));
  EXPECT_EQ(fake_.FileBytes("dst"), std::string("0123456789").substr(0, 4 * (nth - 1)));
}

INSTANTIATE_TEST_SUITE_P(EachEndTest, OneCallSizeQueryFailureTest, ::testing::Values(1, 2, 3));

// A share that goes away under the copy: its last read came short, its driver keeps the
// size that read came to, and the size call now fails where positioning still tells that
// size. The shrink is caught as on any other file, with its line, and the copy stops there.
TEST_F(CopyPhaseTest, SourceThatShrinksAsItsSizeCallFailsIsCaughtByPositioning) {
  fake_.sizes_in_one_call = true;
  fake_.AddFile("src", "0123456789");
  fake_.ResizeAfterRead(kSrc, 1, 4);
  fake_.Fail(Call::kGetFileSize, 2, kErrorNetNameDeleted, true, kSrc);
  Run("src", "dst", 4);
  EXPECT_EQ(Out(), ErrorLine("Read past end of file"));
  EXPECT_TRUE(state_.source.Shrank());
  EXPECT_EQ(fake_.FileBytes("dst"), "0123");
}

TEST_P(CopyPhaseSizeQueryTest, AFailedSizeQueryEndsTheCopyWithItsError) {
  fake_.AddFile("src", "0123456789");
  if (GetParam()) {
    fake_.Fail(Call::kGetFileSize, 2, kErrorNetNameDeleted, false, kSrc);
    fake_.Fail(Call::kSetFilePointer, 2, kErrorNetNameDeleted, false, kSrc);
  } else {
    fake_.Fail(Call::kSetFilePointer, 6, kErrorNetNameDeleted, false, kSrc);
  }
  Run(4);
  EXPECT_EQ(Out(), ErrorLine("Unknown Run-Time error : 064"));
  EXPECT_EQ(fake_.FileBytes("dst"), "0123");
}

INSTANTIATE_TEST_SUITE_P(Ways, CopyPhaseSizeQueryTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OneCall" : "Positioning"; });

TEST_F(CopyPhaseTest, SourceThatShrinksBelowItsSizeStopsTheCopy) {
  fake_.AddFile("src", "0123456789");
  fake_.ResizeAfterRead(kSrc, 1, 4);
  Run("src", "dst", 4);
  EXPECT_EQ(Out(), ErrorLine("Read past end of file"));
  EXPECT_TRUE(state_.source.Shrank());
  EXPECT_EQ(fake_.FileBytes("dst"), "0123");
}

TEST_F(CopyPhaseTest, SourceThatGrowsIsFollowedToItsNewSize) {
  fake_.AddFile("src", "0123456789");
  fake_.ResizeAfterRead(kSrc, 1, 12);
  Run("src", "dst", 4);
  EXPECT_EQ(Out(), "");
  EXPECT_FALSE(state_.source.Shrank());
  EXPECT_EQ(fake_.FileBytes("dst"), std::string("0123456789") + '\0' + '\0');
}

TEST_F(CopyPhaseTest, ReadOfNothingBeforeTheEndWritesNothingAndGoesOn) {
  fake_.AddFile("src", "abcdef");
  fake_.ShortRead(kSrc, 1, 0);
  Run("src", "dst", 4);
  EXPECT_EQ(Counts("ReadFile"), (std::vector<int>{4, 4, 4}));
  EXPECT_EQ(Counts("WriteFile"), (std::vector<int>{4, 2}));
  EXPECT_EQ(fake_.FileBytes("dst"), "abcdef");
  EXPECT_EQ(Out(), "");
}

// A source whose size says more than it serves (a kernel attribute file, a stale size on a
// network file system) returns nothing at the same position again and again: a run of
// empty reads ends the copy as the source's end would, with no error line; an empty read
// now and then does not.
struct EmptyReadCase {
  const char* name;
  std::vector<int> empty_reads;  // which reads of the source (1-based) return nothing
  std::string dest_after;
  int reads;
};

std::vector<int> ReadsFromTo(int first, int last) {
  std::vector<int> reads;
  for (int nth = first; nth <= last; ++nth) reads.push_back(nth);
  return reads;
}

std::vector<int> Joined(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const EmptyReadCase kEmptyReadCases[] = {
    {"SevenInARowThenDataGoOn", ReadsFromTo(1, 7), "abcdef", 7 + 2},
    {"EightInARowEndTheCopy", ReadsFromTo(1, 8), "", 8},
    {"EightInARowAfterABlockKeepThatBlock", ReadsFromTo(2, 9), "abcd", 1 + 8},
    {"ABlockBetweenTwoRunsOfSevenStartsTheCountAgain",
     Joined(ReadsFromTo(1, 7), ReadsFromTo(9, 15)), "abcdef", 7 + 1 + 7 + 1},
};

class CopyPhaseEmptyReadTest : public CopyPhaseTest,
                               public ::testing::WithParamInterface<EmptyReadCase> {};

TEST_P(CopyPhaseEmptyReadTest, OnlyARunOfEightEmptyReadsEndsTheCopy) {
  const EmptyReadCase& c = GetParam();
  fake_.AddFile("src", "abcdef");
  for (const int nth : c.empty_reads) fake_.ShortRead(kSrc, nth, 0);
  Run("src", "dst", 4);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(fake_.FileBytes("dst"), c.dest_after);
  EXPECT_EQ(fake_.CountCalls(Call::kReadFile), c.reads);
  EXPECT_EQ(state_.SourceFile.state, FileState::kOpenForReading);
  EXPECT_EQ(state_.DestFile.state, FileState::kOpenForReadingAndWriting);
  EXPECT_EQ(rt_.LastIoError, 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, CopyPhaseEmptyReadTest, ::testing::ValuesIn(kEmptyReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane
