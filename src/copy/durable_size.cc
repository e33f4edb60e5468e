#include "copy/durable_size.h"

#include <algorithm>

#include "copy/block_file.h"
#include "rt/failures.h"
#include "rt/io_result.h"
#include "rt/runtime.h"

namespace tolvane {
namespace {

// Takes back the bytes this run added beyond the last confirmed size, never what the
// destination held when the run began, and writes the cut through: until the device holds
// it, a pull can give back the larger size over bytes the device kept only in part (some
// lost, some kept after them), which the next run would take for another file and never
// complete. When the cut or its write-through fails, the size stays in doubt.
void CutBackToConfirmedSize(Runtime& rt, ProgramState& state) {
  state.dest_size_in_doubt = true;
  // The write-through's own failure is the one the user reads.
  const FileFailure told = state.activity.failure;
  TruncateBlockFile(rt, state.DestFile, state.confirmed_dest_size);
  const bool confirmed = FlushBlockFile(rt, state.DestFile);
  state.activity.failure = told;
  try {
    CheckIo(rt);
  } catch (const Exception&) {
    return;
  }
  if (!confirmed) return;
  state.dest_end = state.confirmed_dest_size;
  state.write_back_from = state.dest_end;
  state.writes_unconfirmed = false;
  // Bytes mended below the resume point are beyond what a cut can take back.
  state.dest_size_in_doubt = state.mended_unconfirmed;
}

// Raises the failure of the request just made on the destination, once the bytes the
// device refused are cut back.
void CheckIoOrCutBack(Runtime& rt, ProgramState& state) {
  try {
    CheckIo(rt);
  } catch (...) {
    CutBackToConfirmedSize(rt, state);
    throw;
  }
}

}  // namespace

void ConfirmBelowResumePoint(Runtime& rt, ProgramState& state) {
  // The system reports a failed write-back to the next write-through of the file, even on
  // a new handle, as long as nobody has been told of it yet: a run that was cut off before
  // its own write-through is caught here. Nothing of the earlier run can be taken back.
  const bool confirmed = FlushBlockFile(rt, state.DestFile);
  try {
    CheckIo(rt);
  } catch (...) {
    state.dest_size_in_doubt = true;
    throw;
  }
  if (!confirmed) {
    state.write_through_refused = true;
    return;
  }
  state.mended_unconfirmed = false;
}

std::int64_t FirstStretchEndIn(std::int64_t position, const char* bytes, std::int32_t count) {
  const char* found = std::find_if(bytes, bytes + count, [](char byte) { return byte != 0; });
  return found == bytes + count ? kNoFirstStretchYet : FirstStretchEndAfter(position + (found - bytes));
}

[[gnu::cold, gnu::noinline]] void LookForTheFirstStretch(ProgramState& state, const char* bytes,
                                                        std::int32_t count) {
  state.first_stretch_end =
      FirstStretchEndIn(state.dest_end, bytes, std::min<std::int32_t>(count, kCheckpointBytes));
}

void StartCheckpoints(ProgramState& state, std::uint64_t now_ms) {
  state.dest_end = state.ResumeOffset;
  state.confirmed_dest_size = state.ResumeOffset;
  state.write_back_from = state.ResumeOffset;
  state.last_checkpoint_ms = now_ms;
}

void StartWriteBackOfStretch(Runtime& rt, ProgramState& state) {
  StartWritingBack(rt, state.DestFile, state.write_back_from,
                   state.dest_end - state.write_back_from);
  CheckIoOrCutBack(rt, state);
  state.write_back_from = state.dest_end;
}

void WriteThrough(Runtime& rt, ProgramState& state, std::uint64_t now_ms) {
  if (state.write_through_refused) return;
  const bool confirmed = FlushBlockFile(rt, state.DestFile);
  CheckIoOrCutBack(rt, state);
  if (!confirmed) {
    state.write_through_refused = true;
    return;
  }
  state.confirmed_dest_size = state.dest_end;
  state.write_back_from = state.dest_end;
  state.writes_unconfirmed = false;
  state.mended_unconfirmed = false;
  state.last_checkpoint_ms = now_ms;
}

bool ConfirmDestination(Runtime& rt, ProgramState& state) {
  if (state.writes_unconfirmed && !state.dest_size_in_doubt) {
    try {
      WriteThrough(rt, state, state.last_checkpoint_ms);
    } catch (const Exception&) {
      // Cut back to the confirmed size, or left in doubt.
    }
  }
  return !state.dest_size_in_doubt && !state.write_through_refused;
}

}  // namespace tolvane
