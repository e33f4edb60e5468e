#include "copy/copy_phase.h"

#include <cstdint>
#include <cstdlib>

#include "copy/block_file.h"
#include "copy/error_line.h"
#include "copy/failure_words.h"
#include "copy/program_state.h"
#include "copy/tail_check.h"
#include "rt/console_stream.h"
#include "rt/existing_file.h"
#include "rt/failures.h"
#include "rt/io_result.h"
#include "rt/runtime.h"

namespace tolvane {
namespace {

void OpenBothFiles(Runtime& rt, ProgramState& state) {
  AttachPath(state.SourceFile, state.SourceName);
  state.OpenMode = kOpenModeRead;
  OpenExisting(rt, state.SourceFile, state.OpenMode);
  CheckIo(rt);
  AttachPath(state.DestFile, state.DestName);
  if (IsExistingFile(rt.platform, state.DestName)) {
    state.OpenMode = kOpenModeReadWrite;
    OpenExisting(rt, state.DestFile, state.OpenMode);
  } else {
    OpenOrCreate(rt, state.DestFile);
  }
  CheckIo(rt);
}

// The resume point is the destination's size; both files move there, the source first.
// An existing destination is written through first, so that its size stands for bytes its
// device holds. Its end is unsettled from here until the tail check has judged it: a
// failure before the check (to write through, measure or position) leaves an end that may
// hold a lost tail of the source's size, which must not be called complete.
void PositionAtResumePoint(Runtime& rt, ProgramState& state) {
  if (state.OpenMode == kOpenModeReadWrite) {
    state.destination.SetTailUnsettled(true);
    state.destination.ConfirmBelowResumePoint(rt);
  }
  const std::int64_t size = QueryFileSize(rt, state.DestFile);
  CheckIo(rt);
  state.ResumeOffset = size;
  state.resume_offset_taken = true;
  state.destination.StartCheckpoints(rt, state.ResumeOffset);
  SeekTo(rt, state.SourceFile, state.ResumeOffset);
  CheckIo(rt);
  SeekTo(rt, state.DestFile, state.ResumeOffset);
  CheckIo(rt);
}

// Zeroed memory straight from the system: the pages of a large buffer are not touched
// until a read fills them. For the same reason a system that enforces a memory limit by
// ending the process would grant a buffer beyond that limit and end the run at the first
// large read, with no line: such a buffer is refused as memory the system cannot give.
// The program itself needs `kRoomForTheProgram` beside the buffer.
void MakeCopyBuffer(Runtime& rt, ProgramState& state) {
  const std::uint64_t available = rt.platform.AvailableMemory();
  if (available != kNoMemoryLimit &&
      static_cast<std::uint64_t>(state.BufferSize) + kRoomForTheProgram > available) {
    RaiseOutOfMemory(rt);
  }
  state.CopyBuffer.reset(static_cast<char*>(std::calloc(static_cast<std::size_t>(state.BufferSize), 1)));
  if (!state.CopyBuffer) RaiseOutOfMemory(rt);
}

// A read that returns nothing before the end is a passing hiccup (a network file system)
// and the loop goes on; but a source whose size says more than it can ever serve (a
// kernel attribute file that reports 4096 bytes and holds 18, a stale size on a network
// or user-space file system) returns nothing at the same position for ever. That many
// empty reads in a row end the copy as the source's end would.
constexpr int kEmptyReadsThatEndTheSource = 8;

// Hands one block to the system, in slices no larger than the checkpoint interval (and
// the first stretch of a fresh copy on its own), and writes the destination through
// whenever a checkpoint is due; between checkpoints, has the device start on each
// stretch. The clock is read once a slice, that is once a block but for a block larger
// than the interval and the first block of a fresh copy.
[[gnu::hot]] void WriteBlockDurably(Runtime& rt, ProgramState& state, const char* bytes,
                                    std::int32_t count) {
  DurableDestination& destination = state.destination;
  while (count > 0) {
    const std::int32_t slice = destination.NextSlice(bytes, count);
    destination.Write(rt, bytes, slice);
    const std::uint64_t now_ms = rt.platform.MonotonicMilliseconds();
    state.progress.NoteBlock(state.ResumeOffset, destination.End(), state.source.LargestSize(),
                             now_ms);
    if (destination.CheckpointDue(now_ms)) {
      // The copy stands still while the device writes what the checkpoint waits for; the
      // source reads as much meanwhile, so that a source no faster than the destination
      // stays busy and the wait is not added to the copy's time.
      state.source.ReadAhead(rt, destination.Unconfirmed());
      destination.WriteThrough(rt, now_ms);
    } else if (destination.WriteBackDue()) {
      destination.StartWriteBackOfStretch(rt);
    }
    bytes += slice;
    count -= slice;
  }
}

// Each block is handed to the system before the next is read, so a run that ends at any
// moment leaves every completed block in the destination.
//
// This loop and the operations it runs for each block are marked hot, which puts their
// code together in one or two pages. Where each system call empties the processor's
// address-translation cache (page-table isolation without process-context identifiers,
// usual in virtual machines), every further page of code touched between calls costs a
// refill: spread over five pages, that made 4K blocks about 4% slower than a plain loop of
// the same calls.
[[gnu::hot, gnu::noinline]] void CopyBlocks(Runtime& rt, ProgramState& state) {
  int empty_reads_in_a_row = 0;
  for (;;) {
    if (state.source.AtEnd(rt)) return;
    state.BytesRead = state.source.Read(rt, state.CopyBuffer.get(), state.BufferSize);
    if (state.BytesRead > 0) {
      WriteBlockDurably(rt, state, state.CopyBuffer.get(), state.BytesRead);
      empty_reads_in_a_row = 0;
    } else if (++empty_reads_in_a_row == kEmptyReadsThatEndTheSource) {
      return;
    }
  }
}

}  // namespace

void RunCopyPhase(Runtime& rt, ProgramState& state) {
  try {
    OpenBothFiles(rt, state);
    PositionAtResumePoint(rt, state);
    MakeCopyBuffer(rt, state);
    CheckTheTail(rt, state);
    CopyBlocks(rt, state);
    // The last checkpoint: a copy is only done once the device holds it.
    state.destination.WriteThroughWhatIsLeft(rt);
    // And once it can still be found (standard output has no name to lose).
    if (!state.DestName.empty()) state.destination.CheckItKeepsItsName(rt);
  } catch (const Exception& failure) {
    WriteErrorLine(rt, rt.OutStream, failure);
    if (state.source.Shrank()) {
      TellTheSourceShrank(rt, state);
    } else {
      TellWhatFailed(rt, state);
    }
  }
}

}  // namespace tolvane
