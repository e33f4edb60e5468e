// The copy's destination and what this run knows of its size on its device. Blocks go to
// the system's cache; a device that fails to take them later (a failing stick, a full thin
// device, a lost share) leaves a size that counts bytes it never received, and the next run
// would trust that size as its resume point. So the destination is written through at
// regular checkpoints, keeps the last size confirmed on the device, and when a
// write-through fails, is cut back to that size: only bytes this run added and the device
// refused are ever taken away. The durability policy is the object's; the copy phase hands
// it blocks and asks it whether a checkpoint is due.
//
// Each operation that calls the file layer runs `CheckIo` right after each call, and so
// raises a failure itself, once the bytes the device refused are cut back where that is
// due; `Confirm` alone drops it, for the report.

#ifndef TOLVANE_COPY_DURABLE_DESTINATION_H_
#define TOLVANE_COPY_DURABLE_DESTINATION_H_

#include <algorithm>
#include <cstdint>

#include "copy/block_file.h"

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

// The end of a copy's first stretch while no byte other than zero has been handed over.
inline constexpr std::int64_t kNoFirstStretchYet = INT64_MAX;

// The first stretch's end when the first byte other than zero is at `position`.
inline std::int64_t FirstStretchEndAfter(std::int64_t position) {
  return (position / kFirstStretch + 1) * kFirstStretch;
}

// Where the first stretch ends when `count` bytes of the source at `position` hold a byte
// other than zero, going by the first of them; kNoFirstStretchYet when they hold none. The
// copy and the check of a resumed copy both find the stretch by this one rule.
std::int64_t FirstStretchEndIn(std::int64_t position, const char* bytes, std::int32_t count);

class DurableDestination {
 public:
  // Works on `file`, the program's destination record, which outlives it.
  explicit DurableDestination(BlockFile& file) : file_(file) {}
  DurableDestination(const DurableDestination&) = delete;
  DurableDestination& operator=(const DurableDestination&) = delete;

  // Writes the destination through where nothing could be cut back: what an earlier run
  // left (before its size is trusted), and bytes mended in place below the resume point.
  // When that fails, the size is in doubt for the rest of the run and the failure is
  // raised; when the file system does not take the request, it cannot be confirmed.
  void ConfirmBelowResumePoint(Runtime& rt);

  // From the resume point on, the size this run knows to be on the device; the clock's
  // reading starts the first checkpoint's interval, and the platform says whether the
  // destination's bytes live in memory the process's memory limit counts.
  void StartCheckpoints(Runtime& rt, std::int64_t resume_point);

  // The most of `bytes` the next write may hand over: up to the first stretch's end while
  // that is not handed over yet, and no more than a checkpoint's interval.
  [[gnu::hot]] std::int32_t NextSlice(const char* bytes, std::int32_t count) {
    if (first_stretch_end_ == kNoFirstStretchYet) LookForTheFirstStretch(bytes, count);
    std::int64_t most = kCheckpointBytes;
    if (end_ < first_stretch_end_) most = std::min(most, first_stretch_end_ - end_);
    return count < most ? count : static_cast<std::int32_t>(most);
  }

  // Hands a slice to the system at the destination's end. Where the destination lives in
  // memory the process's limit counts, a slice that would leave the program less than it
  // needs beside it (kRoomForTheProgram) is refused as a full disk refuses it.
  [[gnu::hot]] void Write(Runtime& rt, const char* bytes, std::int32_t slice);

  // Due once a checkpoint's interval of bytes waits, or a second has passed with any bytes
  // waiting, or the first stretch is handed over and not yet written through; never where
  // the file system does not take write-throughs.
  [[gnu::hot]] bool CheckpointDue(std::uint64_t now_ms) const {
    const std::int64_t waiting = end_ - confirmed_size_;
    return !write_through_refused_ &&
           (waiting >= kCheckpointBytes ||
            (waiting > 0 && now_ms - last_checkpoint_ms_ >= kCheckpointMilliseconds) ||
            (end_ >= first_stretch_end_ && confirmed_size_ < first_stretch_end_));
  }

  // The bytes a checkpoint now would wait for.
  std::int64_t Unconfirmed() const { return end_ - confirmed_size_; }

  // Writes the destination through. When the device refuses, the destination is cut back
  // to its last confirmed size and the write-through's failure is raised. A file system
  // that does not take the request is no failure: the copy goes on, nothing is cut back (no
  // device said it lost anything), and the size stays unconfirmed for the rest of the run.
  void WriteThrough(Runtime& rt, std::uint64_t now_ms);

  // Whether what was handed over since the last request is a whole stretch; the start of
  // its write-back. A refusal is a failed write-through: cut back, then raised.
  [[gnu::hot]] bool WriteBackDue() const { return end_ - write_back_from_ >= kWriteBackStretch; }
  void StartWriteBackOfStretch(Runtime& rt);

  // The last checkpoint, once the copy has reached the source's end. Raises as
  // `WriteThrough` does.
  void WriteThroughWhatIsLeft(Runtime& rt);

  // For the report: true when the destination's size stands for bytes its device holds.
  // What this run wrote since its last checkpoint (after a failure stopped the copy) is
  // written through first, or cut back; false when the size stays in doubt or cannot be
  // confirmed. Never raises.
  bool Confirm(Runtime& rt);

  // Whether the destination, named on the command line, still has its name at the end of
  // the copy: one deleted (or its folder removed) while the run held it open goes with the
  // program's handle.
  void CheckItKeepsItsName(Runtime& rt);

  // What the check of a resumed copy's tail does with the destination (copy/tail_check.h).
  // The tail is unsettled from the moment an existing destination is positioned at its
  // resume point until the check has judged it.
  void SetTailUnsettled(bool unsettled) { tail_unsettled_ = unsettled; }
  std::int64_t FirstStretchEnd() const { return first_stretch_end_; }
  void NoteFirstStretchEnd(std::int64_t end) { first_stretch_end_ = end; }
  // Writes `count` bytes again at `position`, below the resume point, where no cut can take
  // them back: until a write-through confirms them, the size is not to be trusted.
  void Mend(Runtime& rt, std::int64_t position, const char* bytes, std::int32_t count);
  // Found differing from the source below the resume point in a way no lost tail does.
  void NoteItDiffers() { differs_ = true; }

  // The size this run's writes have made the destination (its resume point until then).
  std::int64_t End() const { return end_; }
  // The size last written through to the device.
  std::int64_t ConfirmedSize() const { return confirmed_size_; }
  bool WritesUnconfirmed() const { return writes_unconfirmed_; }
  bool SizeInDoubt() const { return size_in_doubt_; }
  bool WriteThroughRefused() const { return write_through_refused_; }
  bool Differs() const { return differs_; }

  // True when something this run found rules "complete" out, whatever the sizes: the tail
  // check began and did not finish, or found the destination differing; or the destination
  // lost its name.
  bool RulesCompleteOut() const { return tail_unsettled_ || differs_ || lost_name_; }

  // For a test that starts at the report: the state a copy left that stopped with `end`
  // handed over and `confirmed` written through. The program never calls it.
  void SetForTest(std::int64_t confirmed, std::int64_t end, bool size_in_doubt = false) {
    confirmed_size_ = confirmed;
    end_ = end;
    write_back_from_ = end;
    writes_unconfirmed_ = end != confirmed;
    size_in_doubt_ = size_in_doubt;
  }

 private:
  void LookForTheFirstStretch(const char* bytes, std::int32_t count);
  void KeepWithinTheMemoryLimit(Runtime& rt, std::int32_t slice);
  void CutBackToConfirmedSize(Runtime& rt);
  void CutBackIfRefused(Runtime& rt);
  // `WriteThrough`, its failure left pending (once cut back) for the caller's check.
  void WriteThroughOrCutBack(Runtime& rt, std::uint64_t now_ms);

  BlockFile& file_;
  // `end_` is the size this run's writes have made the destination; `confirmed_size_` the
  // size last written through to the device (the resume point before this run's first
  // write-through); both start at the resume point.
  std::int64_t end_ = 0;
  std::int64_t confirmed_size_ = 0;
  // Set before a write and cleared by a write-through (a failed write may have left part
  // of its block).
  bool writes_unconfirmed_ = false;
  // Set before the tail check writes bytes again below the resume point, which no cut can
  // take back; cleared by a write-through.
  bool mended_unconfirmed_ = false;
  // Where the copy's first stretch ends: the end of the first whole kFirstStretch block of
  // the source that holds a byte other than zero, once such a byte has been seen.
  std::int64_t first_stretch_end_ = kNoFirstStretchYet;
  // The tail check began and did not finish (it could not read, judge, mend or write
  // through), so the destination's end is not known to be the source's.
  bool tail_unsettled_ = false;
  // The tail check found the destination differing from the source below the resume point
  // in a way no lost tail does, and left it as it was.
  bool differs_ = false;
  // The destination lost its name during the run (or it could not be told that it kept
  // it), so the copy is gone once the program ends.
  bool lost_name_ = false;
  // A write-through failed and the size could not be brought back to a confirmed one, so
  // it may count bytes the device does not hold.
  bool size_in_doubt_ = false;
  // The destination's file system does not take write-through requests (Windows answers
  // ERROR_INVALID_FUNCTION): nothing this run or an earlier one wrote can be confirmed on
  // the device, so no checkpoint is asked for again and the report gives no verdict.
  bool write_through_refused_ = false;
  std::uint64_t last_checkpoint_ms_ = 0;
  // Where the bytes begin whose write-back to the device nobody has asked to start yet.
  std::int64_t write_back_from_ = 0;
  // The destination's bytes live in memory the process's memory limit counts (tmpfs), and
  // how much more of it the copy may hand over before it asks how much room is left.
  bool held_in_memory_ = false;
  std::int64_t memory_left_ = 0;
};

}  // namespace tolvane

#endif  // TOLVANE_COPY_DURABLE_DESTINATION_H_
