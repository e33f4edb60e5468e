// The state one run of the program keeps: the three arguments, the two files, the block
// buffer and the positions the copy phase and the completion report share. The driver
// owns it; it lives for the whole run and is released by the shutdown sequence.

#ifndef TOLVANE_COPY_PROGRAM_STATE_H_
#define TOLVANE_COPY_PROGRAM_STATE_H_

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "copy/block_file.h"
#include "copy/byte_count_format.h"
#include "copy/copy_progress.h"
#include "copy/file_activity.h"

namespace tolvane {

// The end of a copy's first stretch while no byte other than zero has been handed over.
inline constexpr std::int64_t kNoFirstStretchYet = INT64_MAX;

struct FreeDeleter {
  void operator()(void* block) const noexcept { std::free(block); }
};

struct ProgramState {
  // Both files record their operations in `activity`, each under its part in the copy.
  ProgramState() {
    SourceFile.activity = &activity;
    SourceFile.role = FileRole::kSource;
    DestFile.activity = &activity;
    DestFile.role = FileRole::kDestination;
  }
  ProgramState(const ProgramState&) = delete;
  ProgramState& operator=(const ProgramState&) = delete;

  std::string SourceName;
  std::string DestName;
  std::int32_t BufferSize = 0;
  BlockFile SourceFile;
  BlockFile DestFile;
  std::unique_ptr<char[], FreeDeleter> CopyBuffer;
  std::int32_t BytesRead = 0;
  std::int64_t ResumeOffset = 0;
  // Set with `ResumeOffset`. Until then nothing has been written, so this run has added
  // nothing, whatever the destination's size.
  bool resume_offset_taken = false;
  std::int64_t FinalDestSize = 0;
  // What this run knows of the destination's size on its device. `dest_end` is the size
  // this run's writes have made it; `confirmed_dest_size` the size last written through to
  // the device (the resume point before this run's first write-through); both start at the
  // resume point. `writes_unconfirmed` is set before a write and cleared by a write-through
  // (a failed write may have left part of its block). `dest_size_in_doubt`: a write-through
  // failed and the size could not be brought back to a confirmed one, so it may count bytes
  // the device does not hold.
  std::int64_t dest_end = 0;
  std::int64_t confirmed_dest_size = 0;
  bool writes_unconfirmed = false;
  // Set before the tail check writes bytes again below the resume point, which no cut can
  // take back; cleared by a write-through.
  bool mended_unconfirmed = false;
  // Where the copy's first stretch ends: the end of the first whole kFirstStretch block of
  // the source that holds a byte other than zero, once such a byte has been seen.
  std::int64_t first_stretch_end = kNoFirstStretchYet;
  // What rules "complete" out whatever the sizes: the tail check began and did not finish
  // (it could not read, judge, mend or write through), so the destination's end is not
  // known to be the source's; the tail check found the destination differing from the
  // source below the resume point in a way no lost tail does, and left it as it was; the
  // destination lost its name during the run (or it could not be told that it kept it),
  // so the copy is gone once the program ends.
  bool tail_unsettled = false;
  bool dest_differs = false;
  bool dest_lost_name = false;
  bool dest_size_in_doubt = false;
  // The destination's file system does not take write-through requests (Windows answers
  // ERROR_INVALID_FUNCTION): nothing this run or an earlier one wrote can be confirmed on
  // the device, so no checkpoint is asked for again and the report gives no verdict.
  bool write_through_refused = false;
  std::uint64_t last_checkpoint_ms = 0;
  // Where the bytes begin whose write-back to the device nobody has asked to start yet.
  std::int64_t write_back_from = 0;
  // The largest size the source had at an end test of this run, and whether it then fell
  // below it: a source that loses bytes under the copy gets no "complete".
  std::int64_t largest_source_size = 0;
  bool source_shrank = false;
  // The destination's bytes live in memory the process's memory limit counts (tmpfs), and
  // how much more of it the copy may hand over before it asks how much room is left.
  bool dest_held_in_memory = false;
  std::int64_t memory_left_for_the_destination = 0;
  // The access the next `OpenExisting` grants; the copy phase sets it before each open.
  std::uint8_t OpenMode = kOpenModeReadWrite;
  NumberFormat number_format;
  // The clock's reading when the copy began, for the person's summary at the end.
  std::uint64_t started_ms = 0;
  // What the person at a terminal is shown: the file layer's operations and the copy's
  // figures.
  FileActivity activity;
  CopyProgress progress;

  // True when something this run found rules "complete" out, whatever the sizes.
  bool CompleteRuledOut() const {
    return source_shrank || tail_unsettled || dest_differs || dest_lost_name;
  }

  // Releases the names and the buffer; the files are left to the system.
  void Release() {
    CopyBuffer.reset();
    SourceName.clear();
    SourceName.shrink_to_fit();
    DestName.clear();
    DestName.shrink_to_fit();
  }
};

}  // namespace tolvane

#endif  // TOLVANE_COPY_PROGRAM_STATE_H_
