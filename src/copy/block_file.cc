#include "copy/block_file.h"

#include "rt/io_result.h"
#include "rt/runtime.h"

namespace tolvane {
namespace {

// The guard every operation but the opens starts with: a pending code makes it do
// nothing, and a record that is not open gets code 103.
bool MayOperate(Runtime& rt, const BlockFile& file) {
  if (rt.LastIoError != 0) return false;
  if (file.state == FileState::kClosed) {
    rt.LastIoError = kCodeFileNotOpen;
    return false;
  }
  return true;
}

void Open(Runtime& rt, BlockFile& file, FileAccess access, Disposition disposition,
          FileState state) {
  if (rt.LastIoError != 0) return;
  file.handle = kInvalidHandle;
  file.state = state;
  if (file.path.empty() && disposition == Disposition::kOpenOrCreate) {
    file.handle = rt.std_output;
    return;
  }
  Handle handle = kInvalidHandle;
  if (const OsError error = rt.platform.OpenFile(file.path, access, disposition, &handle)) {
    SetIoErrorFromOs(rt, error);
    file.state = FileState::kClosed;
    return;
  }
  file.handle = handle;
}

// One positioning call; a failure's code replaces any earlier one.
std::int64_t Seek(Runtime& rt, const BlockFile& file, std::int64_t distance, SeekOrigin origin,
                  bool* failed) {
  std::int64_t position = 0;
  if (const OsError error = rt.platform.SetFilePointer(file.handle, distance, origin, &position)) {
    SetIoErrorFromOs(rt, error);
    *failed = true;
  }
  return position;
}

// The size query's three calls, all made even when an earlier one failed.
std::int64_t MeasureSize(Runtime& rt, const BlockFile& file, bool* failed) {
  const std::int64_t saved = Seek(rt, file, 0, SeekOrigin::kCurrent, failed);
  const std::int64_t size = Seek(rt, file, 0, SeekOrigin::kEnd, failed);
  Seek(rt, file, saved, SeekOrigin::kBegin, failed);
  return size;
}

}  // namespace

void AttachPath(BlockFile& file, const std::string& path) {
  file = BlockFile{};
  file.path = path;
}

void OpenExisting(Runtime& rt, BlockFile& file, std::uint8_t open_mode) {
  const bool read_write = (open_mode & 3) == kOpenModeReadWrite;
  Open(rt, file, read_write ? FileAccess::kReadWrite : FileAccess::kRead,
       Disposition::kOpenExisting,
       read_write ? FileState::kOpenForReadingAndWriting : FileState::kOpenForReading);
}

void OpenOrCreate(Runtime& rt, BlockFile& file) {
  Open(rt, file, FileAccess::kReadWrite, Disposition::kOpenOrCreate,
       FileState::kOpenForReadingAndWriting);
}

std::int64_t QueryFileSize(Runtime& rt, BlockFile& file) {
  if (!MayOperate(rt, file)) return 0;
  bool failed = false;
  return MeasureSize(rt, file, &failed);
}

void SeekTo(Runtime& rt, BlockFile& file, std::int64_t position) {
  if (!MayOperate(rt, file)) return;
  bool failed = false;
  Seek(rt, file, position, SeekOrigin::kBegin, &failed);
}

[[gnu::hot]]
bool AtEndOfFile(Runtime& rt, BlockFile& file, std::int64_t* size_taken) {
  if (!MayOperate(rt, file)) return false;
  bool failed = false;
  const std::int64_t size = MeasureSize(rt, file, &failed);
  if (failed) return false;
  if (size_taken != nullptr) *size_taken = size;
  const std::int64_t position = Seek(rt, file, 0, SeekOrigin::kCurrent, &failed);
  return !failed && position >= size;
}

[[gnu::hot]]
std::int32_t ReadBlock(Runtime& rt, BlockFile& file, void* buffer, std::int32_t count) {
  if (!MayOperate(rt, file)) return 0;
  std::int32_t count_read = 0;
  const OsError error = rt.platform.ReadFile(file.handle, buffer, count, &count_read);
  // A broken pipe on read ends the data; it is not a failure.
  constexpr OsError kErrorBrokenPipe = 109;
  if (error != 0 && error != kErrorBrokenPipe) SetIoErrorFromOs(rt, error);
  return count_read;
}

[[gnu::hot]]
void WriteBlock(Runtime& rt, BlockFile& file, const void* buffer, std::int32_t count) {
  if (!MayOperate(rt, file)) return;
  // Where the system takes fewer bytes than asked, the rest follows at once: no block may
  // follow one that was only partly written.
  const auto* bytes = static_cast<const char*>(buffer);
  while (count > 0) {
    std::int32_t written = 0;
    if (const OsError error = rt.platform.WriteFile(file.handle, bytes, count, &written)) {
      SetIoErrorFromOs(rt, error);
      return;
    }
    if (written <= 0) {
      // A write that takes nothing and reports nothing would never finish: the medium
      // has no room left (ERROR_DISK_FULL).
      SetIoErrorFromOs(rt, 112);
      return;
    }
    bytes += written;
    count -= written;
  }
}

void FlushBlockFile(Runtime& rt, BlockFile& file) {
  if (!MayOperate(rt, file)) return;
  if (const OsError error = rt.platform.FlushFileBuffers(file.handle)) SetIoErrorFromOs(rt, error);
}

void ForgetCachedBytes(Runtime& rt, BlockFile& file, std::int64_t offset, std::int64_t length) {
  if (rt.LastIoError != 0 || file.state == FileState::kClosed) return;
  rt.platform.DiscardCachedData(file.handle, offset, length);  // a hint: its answer is not needed
}

void TruncateBlockFile(Runtime& rt, BlockFile& file, std::int64_t size) {
  if (!MayOperate(rt, file)) return;
  if (const OsError error = rt.platform.SetEndOfFile(file.handle, size)) SetIoErrorFromOs(rt, error);
}

void CloseBlockFile(Runtime& rt, BlockFile& file) {
  if (!MayOperate(rt, file)) return;
  const OsError error =
      IsStandardHandle(rt, file.handle) ? 0 : rt.platform.CloseHandle(file.handle);
  file.state = FileState::kClosed;
  file.handle = kInvalidHandle;
  if (error != 0) SetIoErrorFromOs(rt, error);
}

}  // namespace tolvane
