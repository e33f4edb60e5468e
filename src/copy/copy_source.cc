/*
 * Runs the source's end tests and reads through the file layer, turning a pending error into a
 * raised one before any result is returned.
 */
#include "copy/copy_source.h"

#include "rt/io_result.h"
#include "rt/os_error.h"
#include "rt/runtime.h"

namespace tolvane {

[[gnu::hot]] bool CopySource::AtEnd(Runtime& rt) {
  std::int64_t size = 0;
  const bool at_end = AtEndOfFile(rt, file_, &size);
  // Raised before the comparison, so a size that could not be taken is never mistaken for a
  // shrunken source.
  CheckIo(rt);
  if (size < largest_size_) {
    shrank_ = true;
    // Only leaves the code pending; the second CheckIo raises it.
    rt.LastIoError = kCodeReadPastEnd;
  }
  largest_size_ = size;
  CheckIo(rt);
  return at_end;
}

[[gnu::hot]] std::int32_t CopySource::Read(Runtime& rt, char* buffer, std::int32_t count) {
  const std::int32_t count_read = ReadBlock(rt, file_, buffer, count);
  // A failed read's count never reaches the caller.
  CheckIo(rt);
  return count_read;
}

void CopySource::ReadAhead(Runtime& rt, std::int64_t length) {
  StartReadingAhead(rt, file_, file_.position, length);
}

}  // namespace tolvane
