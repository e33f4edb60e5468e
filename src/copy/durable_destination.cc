#include "copy/durable_destination.h"

#include <algorithm>
#include <utility>

#include "copy/copy_phase.h"
#include "rt/io_result.h"
#include "rt/runtime.h"

namespace tolvane {

std::int64_t FirstStretchEndIn(std::int64_t position, const char* bytes, std::int32_t count) {
  const char* found = std::find_if(bytes, bytes + count, [](char byte) { return byte != 0; });
  return found == bytes + count ? kNoFirstStretchYet : FirstStretchEndAfter(position + (found - bytes));
}

void DurableDestination::ConfirmBelowResumePoint(Runtime& rt) {
  // The system reports a failed write-back to the next write-through of the file, even on
  // a new handle, as long as nobody has been told of it yet: a run that was cut off before
  // its own write-through is caught here. Nothing of the earlier run can be taken back.
  const bool confirmed = FlushBlockFile(rt, file_);
  if (rt.LastIoError != 0) size_in_doubt_ = true;
  CheckIo(rt);
  if (!confirmed) {
    write_through_refused_ = true;
    return;
  }
  mended_unconfirmed_ = false;
}

void DurableDestination::StartCheckpoints(Runtime& rt, std::int64_t resume_point) {
  end_ = resume_point;
  confirmed_size_ = resume_point;
  write_back_from_ = resume_point;
  last_checkpoint_ms_ = rt.platform.MonotonicMilliseconds();
  held_in_memory_ = rt.platform.IsHeldInMemory(file_.handle);
}

[[gnu::cold, gnu::noinline]] void DurableDestination::LookForTheFirstStretch(const char* bytes,
                                                                            std::int32_t count) {
  first_stretch_end_ =
      FirstStretchEndIn(end_, bytes, std::min<std::int32_t>(count, kCheckpointBytes));
}

// A destination held in memory (tmpfs) grows the memory the process's limit counts, and the
// system ends a process that goes over its limit, unreported, with the copy cut at no
// checkpoint. So the room left under the limit is read again whenever the bytes handed over
// since the last reading may have used it up, and a slice that would leave the program less
// than it needs beside the copy is refused as a full disk refuses it: the error line, then
// the verdict, the destination a beginning of the source that a run with more room resumes.
[[gnu::cold, gnu::noinline]] void DurableDestination::KeepWithinTheMemoryLimit(Runtime& rt,
                                                                              std::int32_t slice) {
  const std::uint64_t available = rt.platform.AvailableMemory();
  if (available == kNoMemoryLimit) {
    memory_left_ = INT64_MAX;
    return;
  }
  const auto room = static_cast<std::int64_t>(available > kRoomForTheProgram ? available - kRoomForTheProgram : 0);
  if (slice > room) {
    RefuseWrite(rt, file_, kErrorDiskFull);
    CheckIo(rt);
  }
  memory_left_ = room;
}

[[gnu::hot]] void DurableDestination::Write(Runtime& rt, const char* bytes, std::int32_t slice) {
  if (held_in_memory_) {
    if (slice > memory_left_) KeepWithinTheMemoryLimit(rt, slice);
    memory_left_ -= slice;
  }
  writes_unconfirmed_ = true;
  WriteBlock(rt, file_, bytes, slice);
  CheckIo(rt);
  end_ += slice;
}

// Takes back the bytes this run added beyond the last confirmed size, never what the
// destination held when the run began, and writes the cut through: until the device holds
// it, a pull can give back the larger size over bytes the device kept only in part (some
// lost, some kept after them), which the next run would take for another file and never
// complete. When the cut or its write-through fails, the size stays in doubt; that failure
// gives way to the write-through's, the one the user reads.
void DurableDestination::CutBackToConfirmedSize(Runtime& rt) {
  size_in_doubt_ = true;
  FileFailure told;
  if (file_.failure != nullptr) told = std::move(*file_.failure);
  TruncateBlockFile(rt, file_, confirmed_size_);
  const bool confirmed = FlushBlockFile(rt, file_);
  if (file_.failure != nullptr) *file_.failure = std::move(told);
  if (ClearIo(rt) || !confirmed) return;
  end_ = confirmed_size_;
  write_back_from_ = end_;
  writes_unconfirmed_ = false;
  // Bytes mended below the resume point are beyond what a cut can take back.
  size_in_doubt_ = mended_unconfirmed_;
}

// Where the request just made on the destination failed, cuts back the bytes the device
// refused; its failure stays pending for the caller's check.
void DurableDestination::CutBackIfRefused(Runtime& rt) {
  if (rt.LastIoError == 0) return;
  const std::uint16_t refused = rt.LastIoError;
  rt.LastIoError = 0;
  CutBackToConfirmedSize(rt);
  rt.LastIoError = refused;
}

void DurableDestination::StartWriteBackOfStretch(Runtime& rt) {
  StartWritingBack(rt, file_, write_back_from_, end_ - write_back_from_);
  CutBackIfRefused(rt);
  CheckIo(rt);
  write_back_from_ = end_;
}

void DurableDestination::WriteThroughOrCutBack(Runtime& rt, std::uint64_t now_ms) {
  if (write_through_refused_) return;
  const bool confirmed = FlushBlockFile(rt, file_);
  CutBackIfRefused(rt);
  if (rt.LastIoError != 0) return;
  if (!confirmed) {
    write_through_refused_ = true;
    return;
  }
  confirmed_size_ = end_;
  write_back_from_ = end_;
  writes_unconfirmed_ = false;
  mended_unconfirmed_ = false;
  last_checkpoint_ms_ = now_ms;
}

void DurableDestination::WriteThrough(Runtime& rt, std::uint64_t now_ms) {
  WriteThroughOrCutBack(rt, now_ms);
  CheckIo(rt);
}

void DurableDestination::WriteThroughWhatIsLeft(Runtime& rt) {
  if (writes_unconfirmed_) WriteThrough(rt, rt.platform.MonotonicMilliseconds());
}

bool DurableDestination::Confirm(Runtime& rt) {
  if (writes_unconfirmed_ && !size_in_doubt_) {
    WriteThroughOrCutBack(rt, last_checkpoint_ms_);
    // A refusal was cut back to the confirmed size, or left the size in doubt; its words
    // stay for the report to tell.
    ClearIo(rt);
  }
  return !size_in_doubt_ && !write_through_refused_;
}

void DurableDestination::CheckItKeepsItsName(Runtime& rt) {
  lost_name_ = !KeepsItsName(rt, file_);
  CheckIo(rt);
}

void DurableDestination::Mend(Runtime& rt, std::int64_t position, const char* bytes,
                              std::int32_t count) {
  SeekTo(rt, file_, position);
  CheckIo(rt);
  writes_unconfirmed_ = true;
  mended_unconfirmed_ = true;
  WriteBlock(rt, file_, bytes, count);
  CheckIo(rt);
}

}  // namespace tolvane
