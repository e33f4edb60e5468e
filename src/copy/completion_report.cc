#include "copy/completion_report.h"

#include <optional>

#include "copy/block_file.h"
#include "copy/closing_summary.h"
#include "copy/byte_count_format.h"
#include "copy/failure_words.h"
#include "copy/program_state.h"
#include "rt/console_stream.h"
#include "rt/io_result.h"
#include "rt/runtime.h"

namespace tolvane {
namespace {

constexpr StoredMessage kComplete("\x8a\xae\x97\xb9\x20\x28", "完了 (");
constexpr StoredMessage kIncomplete("\x96\xa2\x8a\xae\x97\xb9\x20\x28", "未完了 (");
constexpr StoredMessage kBytesAdded("\x83\x6f\x83\x43\x83\x67\x91\x9d\x89\xc1\x29",
                                    "バイト増加)");
// "ドライブが切断されたため増加バイト数の確認に失敗しました"
constexpr StoredMessage kDriveDisconnected(
    "\x83\x68\x83\x89\x83\x43\x83\x75\x82\xaa\x90\xd8\x92\x66\x82\xb3\x82\xea\x82\xbd\x82\xbd"
    "\x82\xdf\x91\x9d\x89\xc1\x83\x6f\x83\x43\x83\x67\x90\x94\x82\xcc\x8a\x6d\x94\x46\x82\xc9"
    "\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd",
    "ドライブが切断されたため増加バイト数の確認に失敗しました");

VerdictFigures WriteVerdictLine(Runtime& rt, ProgramState& state) {
  // Stored only once the measurement passed its check: a failed one leaves the old value.
  const std::int64_t final_dest_size = QueryFileSize(rt, state.DestFile);
  CheckIo(rt);
  state.FinalDestSize = final_dest_size;
  const std::int64_t dest_size = QueryFileSize(rt, state.DestFile);
  CheckIo(rt);
  const std::int64_t source_size = QueryFileSize(rt, state.SourceFile);
  CheckIo(rt);
  // Equal sizes are not enough where the run found otherwise: a source that lost bytes under
  // the copy (also one found shorter only now: a share whose driver, after a short read at
  // the moment it went away, keeps the file's size as far as that read came), a tail check
  // that did not finish or found another file's bytes, a destination that lost its name.
  const bool source_kept_its_size = !state.source.IsShorterThanBefore(source_size);
  const bool complete =
      dest_size == source_size && source_kept_its_size && !state.CompleteRuledOut();
  WriteStored(rt, rt.OutStream, complete ? kComplete : kIncomplete);
  CheckIo(rt);
  // A destination whose size the copy phase could not take was never written: counting
  // from a resume point of 0 would claim its whole size as added.
  const std::int64_t added =
      state.resume_offset_taken ? state.FinalDestSize - state.ResumeOffset : 0;
  WriteText(rt, rt.OutStream, RunTimeText{FormatByteCount(added, state.number_format), 0});
  CheckIo(rt);
  WriteStored(rt, rt.OutStream, kBytesAdded);
  CheckIo(rt);
  EndLine(rt, rt.OutStream);
  CheckIo(rt);
  return {complete, dest_size, source_size, added};
}

// Closing never prints anything: every failure of it is dropped.
void CloseQuietly(Runtime& rt, BlockFile& file) {
  CloseBlockFile(rt, file);
  ClearIo(rt);
}

}  // namespace

void ReportOutcome(Runtime& rt, ProgramState& state) {
  // The sizes must stand for bytes on the device, not in the system's cache, so that a
  // "complete" copy survives the drive being pulled right after the line: a destination
  // whose size may count bytes its device never took gets no verdict.
  std::optional<VerdictFigures> verdict;
  try {
    if (state.destination.Confirm(rt)) verdict = WriteVerdictLine(rt, state);
  } catch (...) {
  }
  if (!verdict) {
    // Not guarded: a failure to write this line leaves the report, and the files stay
    // open for the system to release.
    WriteStored(rt, rt.OutStream, kDriveDisconnected);
    CheckIo(rt);
    EndLine(rt, rt.OutStream);
    CheckIo(rt);
  }
  // A write-through or a measurement that failed here is told under the report's line;
  // what failed in closing is dropped like the failure itself.
  TellWhatFailed(rt, state);
  if (state.destination.Differs()) TellTheDestinationDiffers(rt, state.DestName);
  TellTheSummary(rt, state, verdict);
  CloseQuietly(rt, state.DestFile);
  CloseQuietly(rt, state.SourceFile);
}

}  // namespace tolvane
