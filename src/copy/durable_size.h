// The destination's size on its device. Blocks go to the system's cache; a device that
// fails to take them later (a failing stick, a full thin device, a lost share) leaves a
// size that counts bytes it never received, and the next run would trust that size as its
// resume point. So the copy writes the destination through at regular checkpoints, keeps
// the last size confirmed on the device, and when a write-through fails, cuts the
// destination back to that size: only bytes this run added and the device refused are
// ever taken away.

#ifndef TOLVANE_COPY_DURABLE_SIZE_H_
#define TOLVANE_COPY_DURABLE_SIZE_H_

#include <algorithm>
#include <cstdint>

#include "copy/program_state.h"

namespace tolvane {

struct Runtime;

// A checkpoint is due once this many bytes wait to be written through, or once this long
// has passed since the last one with any bytes waiting. A block larger than the interval is
// written in slices of it, so that at any moment at most twice the interval can be missing
// from the device, whatever the block size (bench/README.md gives the cost).
inline constexpr std::int32_t kCheckpointBytes = 32 << 20;
inline constexpr std::uint64_t kCheckpointMilliseconds = 1000;

// The most bytes at the end of a destination that a cut-off run of this program may have
// left without their data on the device.
inline constexpr std::int64_t kUnconfirmedReach = 2 * std::int64_t{kCheckpointBytes};

// Writes the destination through where nothing could be cut back: what an earlier run
// left (before its size is trusted), and bytes mended in place below the resume point.
// When that fails, the destination's size is in doubt for the rest of the run; when the
// file system does not take the request, it cannot be confirmed.
void ConfirmBelowResumePoint(Runtime& rt, ProgramState& state);

// From the resume point on, the size this run knows to be on the device.
void StartCheckpoints(ProgramState& state, std::uint64_t now_ms);

// Between checkpoints the device is asked to start writing each stretch this long as soon
// as it is handed over, so that it writes while the copy goes on and a checkpoint waits
// only for the last stretch, where otherwise the copy would stand still while the device
// wrote the whole interval. A request per stretch, not per block: nothing for small blocks.
inline constexpr std::int64_t kWriteBackStretch = 1 << 20;

// A copy's first stretch runs from the start to the end of the first block of this size
// (counted from the start) that holds a byte other than zero, and is written through before
// anything beyond it. A resumed run recognises its own copy by that stretch: real content,
// since a beginning of zeros is shared by many files that are no copies of one another (an
// ISO image begins with 32 KiB of them). Only a run cut off within it can leave a beginning
// that the next run takes for another file's.
inline constexpr std::int32_t kFirstStretch = 4 << 10;

// The first stretch's end when the first byte other than zero is at `position`.
inline std::int64_t FirstStretchEndAfter(std::int64_t position) {
  return (position / kFirstStretch + 1) * kFirstStretch;
}

// Where the first stretch ends when `count` bytes of the source at `position` hold a byte
// other than zero, going by the first of them; kNoFirstStretchYet when they hold none. The
// copy and the check of a resumed copy both find the stretch by this one rule.
std::int64_t FirstStretchEndIn(std::int64_t position, const char* bytes, std::int32_t count);

// Notes where the first stretch ends when `bytes`, about to be handed over at the
// destination's end, hold its first byte other than zero.
void LookForTheFirstStretch(ProgramState& state, const char* bytes, std::int32_t count);

[[gnu::hot]] inline bool CheckpointDue(const ProgramState& state, std::uint64_t now_ms) {
  const std::int64_t waiting = state.dest_end - state.confirmed_dest_size;
  return !state.write_through_refused &&
         (waiting >= kCheckpointBytes ||
          (waiting > 0 && now_ms - state.last_checkpoint_ms >= kCheckpointMilliseconds) ||
          (state.dest_end >= state.first_stretch_end &&
           state.confirmed_dest_size < state.first_stretch_end));
}

// The most of `bytes` the next write may hand over: up to the first stretch's end while
// that is not handed over yet, and no more than a checkpoint's interval.
[[gnu::hot]] inline std::int32_t NextSlice(ProgramState& state, const char* bytes,
                                           std::int32_t count) {
  if (state.first_stretch_end == kNoFirstStretchYet) LookForTheFirstStretch(state, bytes, count);
  std::int64_t most = kCheckpointBytes;
  if (state.dest_end < state.first_stretch_end) {
    most = std::min(most, state.first_stretch_end - state.dest_end);
  }
  return count < most ? count : static_cast<std::int32_t>(most);
}

// Starts the write-back of what was handed over since the last request, once that is a
// whole stretch. A refusal is a failed write-through: cut back, then raised.
[[gnu::hot]] inline bool WriteBackDue(const ProgramState& state) {
  return state.dest_end - state.write_back_from >= kWriteBackStretch;
}
void StartWriteBackOfStretch(Runtime& rt, ProgramState& state);

// Writes the destination through. When the device refuses, the destination is cut back to
// its last confirmed size and the write-through's failure is raised. A file system that does
// not take the request is no failure: the copy goes on, nothing is cut back (no device said
// it lost anything), and the size stays unconfirmed for the rest of the run.
void WriteThrough(Runtime& rt, ProgramState& state, std::uint64_t now_ms);

// For the report: true when the destination's size stands for bytes its device holds. What
// this run wrote since its last checkpoint (after a failure stopped the copy) is written
// through first, or cut back; false when the size stays in doubt or cannot be confirmed.
// Never raises.
bool ConfirmDestination(Runtime& rt, ProgramState& state);

}  // namespace tolvane

#endif  // TOLVANE_COPY_DURABLE_SIZE_H_
