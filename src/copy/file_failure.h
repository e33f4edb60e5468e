// The record of a failed file operation: what the operation was, on which file (its part
// in the copy and its name, whole), where, and the system's error. The operation that
// failed makes it, once, and leaves the pending code from its error; the error line reads
// that code's failure, the plain words for a person at a terminal the record.

#ifndef TOLVANE_COPY_FILE_FAILURE_H_
#define TOLVANE_COPY_FILE_FAILURE_H_

#include <cstdint>
#include <string>

#include "copy/file_activity.h"
#include "rt/platform.h"

namespace tolvane {

struct FileFailure {
  FileOperation operation = FileOperation::kNone;  // kNone: none
  FileRole role = FileRole::kSource;
  std::string name;
  std::int64_t position = 0;  // where in the file it acted (for positioning: the target)
  OsError error = 0;
};

}  // namespace tolvane

#endif  // TOLVANE_COPY_FILE_FAILURE_H_
