// The destination writes itself through at checkpoints and cuts itself back to the last
// size its device confirmed when a write-through fails: first the object on its own, then
// the checkpoints a whole copy makes.

#include "copy/durable_destination.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "copy/copy_phase.h"
#include "copy/program_state.h"
#include "rt/failures.h"
#include "rt/io_result.h"
#include "rt/os_error.h"
#include "support/fake_platform.h"
#include "support/fake_run_test.h"

namespace tolvane {
namespace {

using Call = FakePlatform::Call;

// --- The object on its own ----------------------------------------------------------------

// An existing destination "dst" that an earlier run left at `resume_point` bytes, open as
// the copy phase leaves it, its checkpoints started there.
class DestinationObjectTest : public FakeRunTest {
 protected:
  void Open(std::int64_t resume_point) {
    fake_.AddFile("dst", std::string(static_cast<std::size_t>(resume_point), 'a'));
    AttachPath(file_, "dst");
    OpenExisting(rt_, file_, kOpenModeReadWrite);
    SeekTo(rt_, file_, resume_point);
    ASSERT_EQ(rt_.LastIoError, 0);
    destination_.StartCheckpoints(rt_, resume_point);
  }

  // Hands `bytes` over as the copy does, slice by slice.
  void Write(const std::string& bytes) {
    const char* rest = bytes.data();
    auto count = static_cast<std::int32_t>(bytes.size());
    while (count > 0) {
      const std::int32_t slice = destination_.NextSlice(rest, count);
      destination_.Write(rt_, rest, slice);
      rest += slice;
      count -= slice;
    }
  }

  BlockFile file_;
  DurableDestination destination_{file_};
};

// A write-through the device refuses takes back what this run added since the last
// confirmed size, never what the destination held before, and the failure is raised once
// the cut is done; a later confirmation has nothing to write through.
TEST_F(DestinationObjectTest, RefusedWriteThroughCutsBackToTheConfirmedSizeThenRaises) {
  Open(2);
  Write("bb");
  destination_.WriteThrough(rt_, 0);
  Write("ccc");
  EXPECT_EQ(destination_.Unconfirmed(), 3);
  fake_.Fail(Call::kFlushFileBuffers, 1, kErrorIoDevice);  // counted from here
  EXPECT_THROW(destination_.WriteThrough(rt_, 0), EInOutError);
  EXPECT_EQ(fake_.FileBytes("dst"), "aabb");
  EXPECT_EQ(destination_.End(), 4);
  EXPECT_EQ(destination_.ConfirmedSize(), 4);
  EXPECT_FALSE(destination_.WritesUnconfirmed());
  EXPECT_FALSE(destination_.SizeInDoubt());
  EXPECT_TRUE(destination_.Confirm(rt_));
  EXPECT_EQ(fake_.CountCalls(Call::kFlushFileBuffers), 3);  // two write-throughs, the cut's
  EXPECT_EQ(rt_.LastIoError, 0);
}

// The failure the user reads is the write-through's: a cut that fails after it leaves the
// size in doubt, its own failure dropped, and no confirmation is given.
TEST_F(DestinationObjectTest, CutBackThatFailsKeepsTheWriteThroughsFailure) {
  Open(0);
  Write("abc");
  fake_.Fail(Call::kFlushFileBuffers, 1, kErrorIoDevice);
  fake_.Fail(Call::kSetEndOfFile, 1, kErrorDeviceNotConnected);
  try {
    destination_.WriteThrough(rt_, 0);
    ADD_FAILURE() << "nothing raised";
  } catch (const EInOutError& failure) {
    EXPECT_EQ(failure.IoCode, IoCodeFromOsError(kErrorIoDevice));
  }
  EXPECT_TRUE(destination_.SizeInDoubt());
  EXPECT_FALSE(destination_.Confirm(rt_));
  EXPECT_EQ(fake_.FileBytes("dst"), "abc");
  EXPECT_EQ(rt_.LastIoError, 0);
}

// Bytes mended below the resume point cannot be cut back: until they are written through,
// a failed write-through leaves the size in doubt even after a cut that succeeded.
TEST_F(DestinationObjectTest, MendedBytesKeepTheSizeInDoubtUntilWrittenThrough) {
  Open(4);
  destination_.Mend(rt_, 2, "MM", 2);
  SeekTo(rt_, file_, 4);
  Write("bb");
  fake_.Fail(Call::kFlushFileBuffers, 1, kErrorIoDevice);
  EXPECT_THROW(destination_.WriteThrough(rt_, 0), EInOutError);
  EXPECT_EQ(fake_.FileBytes("dst"), "aaMM");
  EXPECT_TRUE(destination_.SizeInDoubt());
}

// The first stretch goes on its own, up to the end of the first block that holds a byte
// other than zero, and a checkpoint falls due as soon as it is handed over.
TEST_F(DestinationObjectTest, FirstStretchIsASliceOfItsOwnAndMakesACheckpointDue) {
  Open(0);
  const std::string bytes = std::string(100, '\0') + std::string(2 * kFirstStretch, 'x');
  const auto count = static_cast<std::int32_t>(bytes.size());
  EXPECT_EQ(destination_.NextSlice(bytes.data(), count), kFirstStretch);
  EXPECT_EQ(destination_.FirstStretchEnd(), kFirstStretch);
  destination_.Write(rt_, bytes.data(), kFirstStretch);
  EXPECT_TRUE(destination_.CheckpointDue(0));
  destination_.WriteThrough(rt_, 0);
  EXPECT_FALSE(destination_.CheckpointDue(0));
  EXPECT_EQ(destination_.NextSlice(bytes.data() + kFirstStretch, count - kFirstStretch),
            count - kFirstStretch);
}

// Where the destination's bytes count against the process's memory limit, a slice that
// would leave the program less than its room is refused as a full disk, before anything of
// it is written.
TEST_F(DestinationObjectTest, SliceBeyondTheMemoryLimitIsRefusedAsAFullDisk) {
  fake_.held_in_memory.insert("dst");
  fake_.available_memory = kRoomForTheProgram + 3;
  Open(0);
  Write("abc");
  try {
    Write("d");
    ADD_FAILURE() << "nothing raised";
  } catch (const EInOutError& failure) {
    EXPECT_EQ(failure.IoCode, kCodeDiskFull);
  }
  EXPECT_EQ(fake_.FileBytes("dst"), "abc");
  EXPECT_EQ(destination_.End(), 3);
}

// --- The checkpoints of a whole copy --------------------------------------------------------

class DurableSizeTest : public FakeRunTest {
 protected:
  void Run(std::int32_t buffer_size, const std::string& dest = "dst") {
    state_.SourceName = "src";
    state_.DestName = dest;
    state_.BufferSize = buffer_size;
    RunCopyPhase(rt_, state_);
  }

  // The writes and write-throughs of the copy, in order: "W4" for a write of 4 bytes, "F"
  // for a write-through, "T6" for a cut back to 6 bytes, "S4 8" for the start of the
  // write-back of 8 bytes from byte 4. The error line's writes, the last ones, are left out.
  std::vector<std::string> Durability() {
    std::vector<std::string> steps;
    for (const std::string& call : fake_.calls) {
      if (call.starts_with("WriteFile ")) steps.push_back("W" + call.substr(10));
      if (call == "FlushFileBuffers") steps.push_back("F");
      if (call.starts_with("SetEndOfFile ")) steps.push_back("T" + call.substr(13));
      if (call.starts_with("StartWriteBack ")) steps.push_back("S" + call.substr(15));
    }
    steps.resize(steps.size() - fake_.console_writes[FakePlatform::kStdOut].size());
    return steps;
  }
};

using Steps = std::vector<std::string>;

TEST_F(DurableSizeTest, CheckpointFallsDueOnceASecondHasPassedWithBytesWaiting) {
  fake_.AddFile("src", "abcdefghij");
  fake_.clock_step_ms = 600;  // each block takes 0.6 s
  Run(2);
  EXPECT_EQ(Durability(), (Steps{"W2", "W2", "F", "W2", "W2", "F", "W2", "F"}));
  EXPECT_EQ(fake_.FileBytes("dst"), "abcdefghij");
  EXPECT_EQ(Out(), "");
}

// A block larger than the interval goes in slices, each written through, so that what the
// device may lack stays within the interval whatever the block size.
TEST_F(DurableSizeTest, BlockLargerThanTheIntervalIsWrittenThroughSliceBySlice) {
  const std::string source(2 * kCheckpointBytes + 5, 'x');
  fake_.AddFile("src", source);
  Run(2 * kCheckpointBytes + 5);
  // The first stretch on its own, then slices of the interval.
  const std::string first = std::to_string(kFirstStretch);
  const std::string slice = std::to_string(kCheckpointBytes);
  const std::string rest = std::to_string(kCheckpointBytes + 5 - kFirstStretch);
  // The last slice falls short of a checkpoint: its write-back is started, and the copy's
  // end writes it through.
  const std::string started = std::to_string(kFirstStretch + kCheckpointBytes) + " " + rest;
  EXPECT_EQ(Durability(),
            (Steps{"W" + first, "F", "W" + slice, "F", "W" + rest, "S" + started, "F"}));
  EXPECT_TRUE(fake_.FileBytes("dst") == source);
}

// The first stretch ends with the first block that holds a byte other than zero, wherever
// that is: a beginning of zeros is no evidence of whose copy a file is.
TEST_F(DurableSizeTest, FirstStretchReachesTheFirstBlockThatHoldsAByteOtherThanZero) {
  struct Case {
    const char* source;
    std::int64_t zeros;  // before the first byte other than zero
    Steps steps;
  };
  const std::string block = std::to_string(kFirstStretch);
  const Case cases[] = {
      {"real content at once", 0, {"W" + block, "F", "W1000", "F"}},
      {"a byte within the first block", 100, {"W" + block, "F", "W1100", "F"}},
      {"a header of 32 KiB of zeros", 32 << 10,
       {"W" + std::to_string((32 << 10) + kFirstStretch), "F", "W1000", "F"}},
      {"zeros up to the last byte of a block", kFirstStretch - 1,
       {"W" + block, "F", "W" + std::to_string(kFirstStretch - 1 + 1000), "F"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    FakeRun run;
    ProgramState state;
    const std::string source =
        std::string(static_cast<std::size_t>(c.zeros), '\0') + std::string(kFirstStretch + 1000, 'x');
    run.fake.AddFile("src", source);
    state.SourceName = "src";
    state.DestName = "dst";
    state.BufferSize = 64 << 10;
    RunCopyPhase(run.rt, state);
    Steps steps;
    for (const std::string& call : run.fake.calls) {
      if (call.starts_with("WriteFile ")) steps.push_back("W" + call.substr(10));
      if (call == "FlushFileBuffers") steps.push_back("F");
    }
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(state.destination.FirstStretchEnd(), (c.zeros / kFirstStretch + 1) * kFirstStretch);
    EXPECT_TRUE(run.fake.FileBytes("dst") == source);
  }
}

// Between checkpoints the device is set to work on each stretch as soon as it is handed
// over; the checkpoints alone confirm.
class WriteBackStartTest : public DurableSizeTest {
 protected:
  static constexpr std::int32_t kBlock = kWriteBackStretch / 8;
  // The stretches start where the first stretch's checkpoint left off and end with a block.
  static constexpr std::int64_t kFirstEnd = kWriteBackStretch + kBlock;
  static constexpr std::int64_t kSecondEnd = kFirstEnd + kWriteBackStretch;

  // The requests to start the first two stretches, as Durability() shows them.
  static std::string FirstStart() {
    return "S" + std::to_string(kFirstStretch) + " " + std::to_string(kFirstEnd - kFirstStretch);
  }
  static std::string SecondStart() {
    return "S" + std::to_string(kFirstEnd) + " " + std::to_string(kSecondEnd - kFirstEnd);
  }

  // The write-back starts, write-throughs and cuts of the copy, in order.
  Steps StartsAndWriteThroughs() {
    Steps steps;
    for (const std::string& step : Durability()) {
      if (step[0] == 'S' || step[0] == 'F' || step[0] == 'T') steps.push_back(step);
    }
    return steps;
  }
};

TEST_F(WriteBackStartTest, EachStretchBetweenCheckpointsIsSetWritingBackAndConfirmsNothing) {
  const std::int64_t size = 2 * kWriteBackStretch + 5 * std::int64_t{kBlock} + 5;
  static_assert(2 * kWriteBackStretch + 6 * kBlock < kCheckpointBytes);
  const std::string source(size, 'x');
  fake_.AddFile("src", source);
  Run(kBlock);
  EXPECT_EQ(StartsAndWriteThroughs(), (Steps{"F", FirstStart(), SecondStart(), "F"}));
  EXPECT_EQ(Out(), "");
  EXPECT_FALSE(state_.destination.WritesUnconfirmed());
  EXPECT_EQ(state_.destination.ConfirmedSize(), size);
  EXPECT_TRUE(fake_.FileBytes("dst") == source);
}

// A start the system refuses is the device's refusal of that stretch, which a later
// write-through need not report again: the bytes since the last checkpoint are cut back
// and the copy stops, as after a failed write-through.
TEST_F(WriteBackStartTest, RefusedStartCutsBackToTheLastConfirmedSize) {
  fake_.AddFile("src", std::string(kSecondEnd + 5, 'x'));
  fake_.Fail(Call::kStartWriteBack, 2, kErrorIoDevice);
  Run(kBlock);
  EXPECT_EQ(StartsAndWriteThroughs(),
            (Steps{"F", FirstStart(), SecondStart(), "T" + std::to_string(kFirstStretch), "F"}));
  EXPECT_EQ(Out(), ErrorLine("Unknown Run-Time error : 1117"));
  EXPECT_EQ(fake_.FileBytes("dst"), std::string(kFirstStretch, 'x'));
  EXPECT_FALSE(state_.destination.SizeInDoubt());
}

// While a checkpoint waits for the destination's device, the source reads ahead from where
// the next read begins as many bytes as the checkpoint waits for, so that a slow source
// works during the wait; the last write-through, with nothing left to read, reads nothing
// ahead. A read-ahead the system refuses is a hint lost, no failure: the copy and its
// checkpoints are the same.
TEST_F(DurableSizeTest, SourceReadsAheadWhileACheckpointWaits) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "read-ahead refused" : "read-ahead taken");
    FakeRun run;
    ProgramState state;
    run.fake.AddFile("src", "abcdefghij");
    run.fake.clock_step_ms = 600;  // a checkpoint after every second block
    if (refused) run.fake.Fail(Call::kStartReadAhead, 1, kErrorIoDevice, /*and_after=*/true);
    state.SourceName = "src";
    state.DestName = "dst";
    state.BufferSize = 2;
    RunCopyPhase(run.rt, state);
    Steps steps;
    for (const std::string& call : run.fake.calls) {
      if (call == "FlushFileBuffers") steps.push_back("F");
      if (call.starts_with("StartReadAhead ")) steps.push_back("R" + call.substr(15));
    }
    EXPECT_EQ(steps, (Steps{"R4 4", "F", "R8 4", "F", "F"}));
    EXPECT_EQ(run.fake.FileBytes("dst"), "abcdefghij");
    EXPECT_EQ(run.fake.console[FakePlatform::kStdOut], "");
  }
}

TEST_F(DurableSizeTest, FailedCheckpointCutsBackToTheLastConfirmedSize) {
  fake_.AddFile("src", "abcdefghij");
  fake_.AddFile("dst", "ab");
  fake_.clock_step_ms = 600;
  // The earlier run's bytes, then the checkpoint at 6 bytes, then the one at 10.
  fake_.Fail(Call::kFlushFileBuffers, 3, kErrorIoDevice);
  Run(2);
  // The cut is written through too: until the device holds it, a pull could give back the
  // larger size over bytes the device kept only in part.
  EXPECT_EQ(Durability(), (Steps{"F", "W2", "W2", "F", "W2", "W2", "F", "T6", "F"}));
  EXPECT_EQ(Out(), ErrorLine("Unknown Run-Time error : 1117"));
  EXPECT_EQ(fake_.FileBytes("dst"), "abcdef");
  EXPECT_EQ(state_.destination.End(), 6);
  EXPECT_FALSE(state_.destination.WritesUnconfirmed());
  EXPECT_FALSE(state_.destination.SizeInDoubt());
}

// A cut the device cannot be shown to hold leaves the size in doubt, as a cut that fails
// does; the user reads the first write-through's failure.
TEST_F(DurableSizeTest, CutBackThatCannotBeWrittenThroughLeavesTheSizeInDoubt) {
  for (const OsError second : {kErrorIoDevice, kErrorInvalidFunction}) {
    FakeRun run;
    run.fake.AddFile("src", "abcdefghij");
    run.fake.Fail(Call::kFlushFileBuffers, 1, kErrorIoDevice);
    run.fake.Fail(Call::kFlushFileBuffers, 2, second);
    ProgramState state;
    state.SourceName = "src";
    state.DestName = "dst";
    state.BufferSize = 4;
    RunCopyPhase(run.rt, state);
    EXPECT_EQ(run.fake.console[FakePlatform::kStdOut], ErrorLine("Unknown Run-Time error : 1117"));
    EXPECT_EQ(run.fake.FileBytes("dst"), "");
    EXPECT_TRUE(state.destination.SizeInDoubt()) << second;
  }
}

TEST_F(DurableSizeTest, CutBackThatFailsLeavesTheSizeInDoubt) {
  fake_.AddFile("src", "abcdefghij");
  fake_.Fail(Call::kFlushFileBuffers, 1, kErrorIoDevice);
  fake_.Fail(Call::kSetEndOfFile, 1, kErrorDeviceNotConnected);
  Run(4);
  EXPECT_EQ(Durability(), (Steps{"W4", "W4", "W2", "F", "T0"}));
  // The write-through's failure is the one the user reads.
  EXPECT_EQ(Out(), ErrorLine("Unknown Run-Time error : 1117"));
  EXPECT_EQ(fake_.FileBytes("dst"), "abcdefghij");
  EXPECT_TRUE(state_.destination.SizeInDoubt());
}

TEST_F(DurableSizeTest, EarlierRunThatCannotBeWrittenThroughLeavesTheSizeInDoubt) {
  fake_.AddFile("src", "abcdefghij");
  fake_.AddFile("dst", "abcd");
  fake_.Fail(Call::kFlushFileBuffers, 1, kErrorIoDevice);
  Run(4);
  EXPECT_EQ(Durability(), (Steps{"F"}));
  EXPECT_EQ(fake_.FileBytes("dst"), "abcd");
  EXPECT_TRUE(state_.destination.SizeInDoubt());
}

// A file system that does not take write-through requests (Windows answers
// ERROR_INVALID_FUNCTION): nothing failed, so the copy goes on to the source's end and
// nothing is cut back, but nothing is confirmed either. The request is not made again in
// the run, and the report gets no size to give a verdict on.
class RefusedWriteThroughTest : public DurableSizeTest,
                                public ::testing::WithParamInterface<std::string> {};

TEST_P(RefusedWriteThroughTest, IsAskedOnceAndCutsNothing) {
  const std::string& earlier_run = GetParam();
  fake_.AddFile("src", "abcdefghij");
  if (!earlier_run.empty()) fake_.AddFile("dst", earlier_run);
  fake_.clock_step_ms = 600;
  fake_.Fail(Call::kFlushFileBuffers, 1, kErrorInvalidFunction, /*and_after=*/true);
  Run(2);
  // Refused at the first checkpoint, or before the earlier run's size is trusted.
  const Steps steps = earlier_run.empty() ? Steps{"W2", "W2", "F", "W2", "W2", "W2"}
                                          : Steps{"F", "W2", "W2", "W2", "W2"};
  EXPECT_EQ(Durability(), steps);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(fake_.FileBytes("dst"), "abcdefghij");
  EXPECT_TRUE(state_.destination.WriteThroughRefused());
  EXPECT_FALSE(state_.destination.SizeInDoubt());
  EXPECT_FALSE(state_.destination.Confirm(rt_));
  EXPECT_EQ(fake_.CountCalls(Call::kFlushFileBuffers), 1);
}

INSTANTIATE_TEST_SUITE_P(Destinations, RefusedWriteThroughTest, ::testing::Values("", "ab"),
                         [](const auto& info) {
                           return info.param.empty() ? std::string("New") : "EarlierRun";
                         });

// A disk or partition as destination: its size is its capacity, so it is refused before a
// byte reaches it.
TEST_F(DurableSizeTest, DeviceAsDestinationIsRefusedBeforeAnythingIsWritten) {
  fake_.AddFile("src", "abcdefghij");
  fake_.AddDevice("disk", 16);
  Run(4, "disk");
  EXPECT_EQ(Out(), ErrorLine("Access denied"));
  EXPECT_EQ(state_.DestFile.state, FileState::kClosed);
  EXPECT_EQ(Durability(), Steps{});
  EXPECT_EQ(fake_.FileBytes("disk"), std::string(16, '\0'));
}

}  // namespace
}  // namespace tolvane
