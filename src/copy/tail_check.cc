#include "copy/tail_check.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "copy/block_file.h"
#include "copy/durable_size.h"
#include "rt/io_result.h"
#include "rt/runtime.h"

namespace tolvane {
namespace {

// The files are compared in pieces of this size, each side read into a buffer of its own.
constexpr std::int32_t kPiece = 256 << 10;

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

// Reads up to `count` bytes at `position`, as many reads as it takes; fewer only at the
// file's end.
std::int32_t ReadAt(Runtime& rt, BlockFile& file, std::int64_t position, char* buffer,
                    std::int32_t count) {
  SeekTo(rt, file, position);
  CheckIo(rt);
  std::int32_t got = 0;
  while (got < count) {
    const std::int32_t n = ReadBlock(rt, file, buffer + got, count - got);
    CheckIo(rt);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

// Where the two pieces first differ, or `count` when they agree.
std::int32_t FirstDifference(const char* a, const char* b, std::int32_t count) {
  return static_cast<std::int32_t>(std::mismatch(a, a + count, b).first - a);
}

// Compares [from, to) piece by piece; from the first byte that differs on, every byte up
// to `to` is written again from the source. True when anything was written.
bool MendStretch(Runtime& rt, ProgramState& state, Pieces& pieces, std::int64_t from,
                 std::int64_t to) {
  bool mending = false;
  for (std::int64_t position = from; position < to; position += kPiece) {
    const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(kPiece, to - position));
    const std::int32_t in_source = ReadAt(rt, state.SourceFile, position, pieces.source.get(), wanted);
    const std::int32_t in_dest = ReadAt(rt, state.DestFile, position, pieces.dest.get(), wanted);
    // Beyond the source's end there is nothing to compare the destination with.
    const std::int32_t both = std::min(in_source, in_dest);
    const std::int32_t differs =
        mending ? 0 : FirstDifference(pieces.source.get(), pieces.dest.get(), both);
    if (differs < both) {
      SeekTo(rt, state.DestFile, position + differs);
      CheckIo(rt);
      state.writes_unconfirmed = true;
      state.mended_unconfirmed = true;
      WriteBlock(rt, state.DestFile, pieces.source.get() + differs, both - differs);
      CheckIo(rt);
      mending = true;
    }
    if (both < wanted) break;
  }
  return mending;
}

}  // namespace

void CheckTheTail(Runtime& rt, ProgramState& state) {
  const std::int64_t end = state.ResumeOffset;
  // Only an existing file the copy opened as such is an earlier run's copy: not one just
  // created, nor standard output (an empty destination name), which may not be readable.
  if (end == 0 || state.OpenMode != kOpenModeReadWrite) return;
  Pieces pieces = MakePieces(rt);
  const auto first = static_cast<std::int32_t>(std::min<std::int64_t>(kFirstStretch, end));
  const std::int32_t in_source = ReadAt(rt, state.SourceFile, 0, pieces.source.get(), first);
  const std::int32_t in_dest = ReadAt(rt, state.DestFile, 0, pieces.dest.get(), first);
  // A source shorter than the stretch is compared as far as it goes.
  const std::int32_t both = std::min(in_source, in_dest);
  const bool same_beginning =
      both > 0 && FirstDifference(pieces.source.get(), pieces.dest.get(), both) == both;
  const std::int64_t from = std::max<std::int64_t>(first, end - kUnconfirmedReach);
  if (same_beginning && from < end) {
    // What the device holds, not what the system's cache remembers of an earlier run: a
    // write-back that failed can leave good bytes in the cache and none on the device.
    // (The request is a hint; where it is refused the cache's bytes are compared.)
    ForgetCachedBytes(rt, state.DestFile, from, end - from);
    // Bytes written back in place can no longer be taken back: they are written through
    // at once, and a failure leaves the size in doubt.
    if (MendStretch(rt, state, pieces, from, end)) ConfirmBelowResumePoint(rt, state);
  }
  SeekTo(rt, state.SourceFile, end);
  CheckIo(rt);
  SeekTo(rt, state.DestFile, end);
  CheckIo(rt);
}

}  // namespace tolvane
