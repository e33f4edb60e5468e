#include "copy/copy_phase.h"

#include <cstdlib>

// Whether the destination exists decides how it is opened; the test is the driver's own, so
// source and destination follow one rule of what counts as an existing file.
#include "app/existing_file.h"
#include "copy/block_file.h"
#include "copy/failure_words.h"
#include "copy/program_state.h"
#include "rt/console_stream.h"
#include "rt/failures.h"
#include "rt/io_result.h"
#include "rt/runtime.h"

namespace tolvane {
namespace {

constexpr StoredMessage kErrorHead("\x83\x47\x83\x89\x81\x5b\x3a\x20");  // "エラー: "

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
void PositionAtResumePoint(Runtime& rt, ProgramState& state) {
  const std::int64_t size = QueryFileSize(rt, state.DestFile);
  CheckIo(rt);
  state.ResumeOffset = size;
  state.resume_offset_taken = true;
  SeekTo(rt, state.SourceFile, state.ResumeOffset);
  CheckIo(rt);
  SeekTo(rt, state.DestFile, state.ResumeOffset);
  CheckIo(rt);
}

// Zeroed memory straight from the system: the pages of a large buffer are not touched
// until a read fills them. For the same reason a system that enforces a memory limit by
// ending the process would grant a buffer beyond that limit and end the run at the first
// large read, with no line: such a buffer is refused as memory the system cannot give.
void MakeCopyBuffer(Runtime& rt, ProgramState& state) {
  const std::uint64_t limit = rt.platform.MemoryLimit();
  if (limit != 0 && static_cast<std::uint64_t>(state.BufferSize) > limit) RaiseOutOfMemory(rt);
  state.CopyBuffer.reset(static_cast<char*>(std::calloc(static_cast<std::size_t>(state.BufferSize), 1)));
  if (!state.CopyBuffer) RaiseOutOfMemory(rt);
}

// A read that returns nothing before the end is a passing hiccup (a network file system)
// and the loop goes on; but a source whose size says more than it can ever serve (a
// kernel attribute file that reports 4096 bytes and holds 18, a stale size on a network
// or user-space file system) returns nothing at the same position for ever. That many
// empty reads in a row end the copy as the source's end would.
constexpr int kEmptyReadsThatEndTheSource = 8;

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
    const bool at_end = AtEndOfFile(rt, state.SourceFile);
    CheckIo(rt);
    if (at_end) return;
    state.BytesRead = ReadBlock(rt, state.SourceFile, state.CopyBuffer.get(), state.BufferSize);
    CheckIo(rt);
    if (state.BytesRead > 0) {
      WriteBlock(rt, state.DestFile, state.CopyBuffer.get(), state.BytesRead);
      CheckIo(rt);
      empty_reads_in_a_row = 0;
      state.progress.NoteBlock(state.ResumeOffset, state.DestFile.position,
                               state.SourceFile.size, rt.platform.MonotonicMilliseconds());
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
    CopyBlocks(rt, state);
  } catch (const Exception& failure) {
    WriteStored(rt, rt.OutStream, kErrorHead);
    CheckIo(rt);
    WriteText(rt, rt.OutStream, RunTimeText{failure.Message(), 0});
    CheckIo(rt);
    EndLine(rt, rt.OutStream);
    CheckIo(rt);
    TellWhatFailed(rt, state.activity, state.number_format);
  }
}

}  // namespace tolvane
