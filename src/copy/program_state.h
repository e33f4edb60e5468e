// The state one run of the program keeps: the three arguments, the two files, the block
// buffer and the positions the copy phase and the completion report share; the source
// and the destination objects keep what the copy knows of each file. The driver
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
#include "copy/copy_source.h"
#include "copy/durable_destination.h"
#include "copy/file_activity.h"

namespace tolvane {

struct FreeDeleter {
  void operator()(void* block) const noexcept { std::free(block); }
};

struct ProgramState {
  // Both files record their operations in `activity` and a failed one in `failure`, each
  // under its part in the copy.
  ProgramState() {
    SourceFile.activity = &activity;
    SourceFile.role = FileRole::kSource;
    SourceFile.failure = &failure;
    DestFile.activity = &activity;
    DestFile.role = FileRole::kDestination;
    DestFile.failure = &failure;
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
  // The access the next `OpenExisting` grants; the copy phase sets it before each open.
  std::uint8_t OpenMode = kOpenModeReadWrite;
  NumberFormat number_format;
  // The clock's reading when the copy began, for the person's summary at the end.
  std::uint64_t started_ms = 0;
  // What the person at a terminal is shown: the file layer's operations and the copy's
  // figures; and the last operation that failed, for the plain words after a failure.
  FileActivity activity;
  CopyProgress progress;
  FileFailure failure;
  // The two files as the copy uses them, each over its record above.
  CopySource source{SourceFile};
  DurableDestination destination{DestFile};

  // True when something this run found rules "complete" out, whatever the sizes.
  bool CompleteRuledOut() const { return source.Shrank() || destination.RulesCompleteOut(); }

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
