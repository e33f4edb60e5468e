#include "copy/tail_check.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "copy/block_file.h"
#include "copy/durable_destination.h"
#include "copy/program_state.h"
#include "rt/failures.h"
#include "rt/io_result.h"
#include "rt/runtime.h"

namespace tolvane {
namespace {

// The files are compared in pieces of this size, each side read into a buffer of its own;
// a whole number of blocks, so that the window's blocks never straddle two pieces.
constexpr std::int32_t kPiece = 256 << 10;
static_assert(kPiece % kFirstStretch == 0);

struct Pieces {
  std::unique_ptr<char[], FreeDeleter> source;
  std::unique_ptr<char[], FreeDeleter> dest;
};

Pieces MakePieces(Runtime& rt) {
  Pieces pieces{std::unique_ptr<char[], FreeDeleter>(static_cast<char*>(std::malloc(kPiece))),
                std::unique_ptr<char[], FreeDeleter>(static_cast<char*>(std::malloc(kPiece)))};
  if (!pieces.source || !pieces.dest) RaiseOutOfMemory(rt);
  return pieces;
}

// Both files were measured before the check: one that now gives fewer bytes than that
// lost them under the copy (a share that went away), and nothing can be judged.
void FailAsEndedEarly(Runtime& rt) {
  rt.LastIoError = kCodeReadPastEnd;
  CheckIo(rt);
}

// Reads [position, position + count) of the source into its piece, all of it.
void ReadSource(Runtime& rt, ProgramState& state, Pieces& pieces, std::int64_t position,
                std::int32_t count) {
  SeekTo(rt, state.SourceFile, position);
  CheckIo(rt);
  std::int32_t got = 0;
  while (got < count) {
    const std::int32_t n = ReadBlock(rt, state.SourceFile, pieces.source.get() + got, count - got);
    CheckIo(rt);
    if (n <= 0) break;
    got += n;
  }
  if (got < count) FailAsEndedEarly(rt);
}

// The same stretch of the destination into its piece, as the device holds it: a write-back
// that failed can leave good bytes in the system's cache and none on the device.
void ReadDestination(Runtime& rt, ProgramState& state, Pieces& pieces, std::int64_t position,
                     std::int32_t count) {
  const std::int32_t got = ReadFromDevice(rt, state.DestFile, position, pieces.dest.get(), count);
  CheckIo(rt);
  if (got < count) FailAsEndedEarly(rt);
}

std::int32_t PieceAt(std::int64_t position, std::int64_t end) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(kPiece, end - position));
}

bool AllZero(const char* bytes, std::int32_t count) {
  return std::all_of(bytes, bytes + count, [](char byte) { return byte == 0; });
}

// Where two stretches first differ, or `count` when they agree.
std::int32_t FirstDifference(const char* a, const char* b, std::int32_t count) {
  return static_cast<std::int32_t>(std::mismatch(a, a + count, b).first - a);
}

// The first stretch, compared whole up to its end or the destination's end, whichever
// comes first; where it ends is noted for the copy that follows.
bool FirstStretchAgrees(Runtime& rt, ProgramState& state, Pieces& pieces, std::int64_t end) {
  std::int64_t limit = end;
  for (std::int64_t position = 0; position < limit; position += kPiece) {
    const std::int32_t count = PieceAt(position, limit);
    ReadSource(rt, state, pieces, position, count);
    ReadDestination(rt, state, pieces, position, count);
    if (state.destination.FirstStretchEnd() == kNoFirstStretchYet) {
      state.destination.NoteFirstStretchEnd(FirstStretchEndIn(position, pieces.source.get(), count));
      limit = std::min(limit, state.destination.FirstStretchEnd());
    }
    const auto compared = static_cast<std::int32_t>(std::min<std::int64_t>(count, limit - position));
    if (std::memcmp(pieces.source.get(), pieces.dest.get(), compared) != 0) return false;
  }
  return true;
}

bool StretchAgrees(Runtime& rt, ProgramState& state, Pieces& pieces, std::int64_t position,
                   std::int32_t count) {
  ReadSource(rt, state, pieces, position, count);
  ReadDestination(rt, state, pieces, position, count);
  return std::memcmp(pieces.source.get(), pieces.dest.get(), count) == 0;
}

// [from, to), between the first stretch and the window, both ends on block boundaries:
// compared whole when it is small, otherwise a block at each of kSamples places spread
// evenly over it, the last block among them.
bool MiddleAgrees(Runtime& rt, ProgramState& state, Pieces& pieces, std::int64_t from,
                  std::int64_t to) {
  const std::int64_t span = to - from;
  if (span <= std::int64_t{kSamples} * kFirstStretch) {
    for (std::int64_t position = from; position < to; position += kPiece) {
      if (!StretchAgrees(rt, state, pieces, position, PieceAt(position, to))) return false;
    }
    return true;
  }
  const std::int64_t step = (span - kFirstStretch) / (kSamples - 1) / kFirstStretch * kFirstStretch;
  for (int sample = 0; sample < kSamples; ++sample) {
    const std::int64_t position = sample + 1 == kSamples ? to - kFirstStretch : from + sample * step;
    if (!StretchAgrees(rt, state, pieces, position, kFirstStretch)) return false;
  }
  return true;
}

enum class Window { kSame, kLostTail, kOther };

// The window [from, end), from on a block boundary, judged block by block: the same as the
// source's; differing from *first_difference to the end as a lost tail does (no block after
// the first difference agrees again, but for blocks of zeros, which a lost tail of zeros
// shares with a source that holds zeros there); or another file's bytes.
// The destination's bytes are read from its device piece by piece; the source is asked for
// each next piece before the destination's piece is read, so that both devices read at
// once. A piece ahead all along, not the whole window at once: a request is cut short
// where the source's queue of requests fills up.
Window JudgeWindow(Runtime& rt, ProgramState& state, Pieces& pieces, std::int64_t from,
                   std::int64_t end, std::int64_t* first_difference) {
  std::int64_t differs_at = -1;
  StartReadingAhead(rt, state.SourceFile, from, PieceAt(from, end));
  for (std::int64_t position = from; position < end; position += kPiece) {
    const std::int32_t count = PieceAt(position, end);
    const std::int64_t next = position + count;
    if (next < end) StartReadingAhead(rt, state.SourceFile, next, PieceAt(next, end));
    ReadSource(rt, state, pieces, position, count);
    ReadDestination(rt, state, pieces, position, count);
    for (std::int32_t block = 0; block < count; block += kFirstStretch) {
      const char* source = pieces.source.get() + block;
      const char* dest = pieces.dest.get() + block;
      const std::int32_t length = std::min(kFirstStretch, count - block);
      const std::int32_t differs = FirstDifference(source, dest, length);
      if (differs_at < 0) {
        if (differs < length) differs_at = position + block + differs;
      } else if (differs == length && !AllZero(source, length)) {
        return Window::kOther;
      }
    }
  }
  *first_difference = differs_at;
  return differs_at < 0 ? Window::kSame : Window::kLostTail;
}

// Writes the source's bytes over [from, end) and writes them through: bytes written again
// in place can no longer be taken back, and a failure leaves the size in doubt.
void MendFrom(Runtime& rt, ProgramState& state, Pieces& pieces, std::int64_t from,
              std::int64_t end) {
  for (std::int64_t position = from; position < end;) {
    const std::int32_t count = PieceAt(position, end);
    ReadSource(rt, state, pieces, position, count);
    state.destination.Mend(rt, position, pieces.source.get(), count);
    position += count;
  }
  state.destination.ConfirmBelowResumePoint(rt);
}

// Judges the destination [0, end) against the source and mends a lost tail; true when the
// destination is, on the evidence, a copy of the source's beginning (mended or not).
bool JudgeAndMend(Runtime& rt, ProgramState& state, std::int64_t end) {
  Pieces pieces = MakePieces(rt);
  if (!FirstStretchAgrees(rt, state, pieces, end)) return false;
  // The first stretch ends on a block boundary, or not before the source's first byte
  // other than zero: a beginning of zeros compared whole up to `end` leaves no window.
  const std::int64_t stretch_end = state.destination.FirstStretchEnd();
  const std::int64_t from =
      std::max(stretch_end, (end - kUnconfirmedReach) / kFirstStretch * kFirstStretch);
  if (from >= end) return true;
  if (!MiddleAgrees(rt, state, pieces, stretch_end, from)) return false;
  std::int64_t first_difference = -1;
  switch (JudgeWindow(rt, state, pieces, from, end, &first_difference)) {
    case Window::kSame: return true;
    case Window::kOther: return false;
    case Window::kLostTail: MendFrom(rt, state, pieces, first_difference, end); return true;
  }
  return false;
}

}  // namespace

void CheckTheTail(Runtime& rt, ProgramState& state) {
  const std::int64_t end = state.ResumeOffset;
  // Only an existing file the copy opened as such is an earlier run's copy: not one just
  // created, nor standard output (an empty destination name), which may not be readable.
  if (end == 0 || state.OpenMode != kOpenModeReadWrite) {
    state.destination.SetTailUnsettled(false);
    return;
  }
  // A destination larger than the source is no copy of it that lost its end: neither file
  // is read, and the copy finds the source at its end at once.
  const std::int64_t source_size = QueryFileSize(rt, state.SourceFile);
  CheckIo(rt);
  if (end > source_size) {
    state.destination.SetTailUnsettled(false);
    return;
  }
  state.destination.SetTailUnsettled(true);
  if (!JudgeAndMend(rt, state, end)) state.destination.NoteItDiffers();
  SeekTo(rt, state.SourceFile, end);
  CheckIo(rt);
  SeekTo(rt, state.DestFile, end);
  CheckIo(rt);
  state.destination.SetTailUnsettled(false);
}

}  // namespace tolvane
