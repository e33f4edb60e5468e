#include "copy/block_file.h"

#include <utility>

#include "rt/io_result.h"
#include "rt/os_error.h"
#include "rt/runtime.h"

namespace tolvane {
namespace {

// Records an operation on a watched file for as long as it lasts: begun here, ended when
// the operation returns, failed or not.
class Doing {
 public:
  Doing(const BlockFile& file, FileOperation operation) : activity_(file.activity) {
    if (activity_ != nullptr) activity_->Begin(file.role, operation);
  }
  ~Doing() {
    if (activity_ != nullptr) activity_->End();
  }
  Doing(const Doing&) = delete;
  Doing& operator=(const Doing&) = delete;

 private:
  FileActivity* activity_;
};

// A system call of `operation` failed: the file's failure record says what failed, where
// and why, and the pending code is its error's. Kept out of the hot operations' code.
[[gnu::cold, gnu::noinline]] void Failed(Runtime& rt, const BlockFile& file, FileOperation operation, std::int64_t position,
            OsError error) {
  SetIoErrorFromOs(rt, error);
  if (file.failure == nullptr) return;
  FileFailure& failure = *file.failure;
  failure.operation = operation;
  failure.role = file.role;
  failure.position = position;
  failure.error = error;
  // The name costs memory, which may have run out: the plain words then go without it,
  // and the operation still fails only by its code.
  try {
    failure.name = file.path;
  } catch (...) {
    failure.name.clear();
  }
}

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
  file.position = 0;
  if (file.path.empty() && disposition == Disposition::kOpenOrCreate) {
    file.handle = rt.std_output;
    return;
  }
  const Doing doing(file, FileOperation::kOpening);
  Handle handle = kInvalidHandle;
  if (const OsError error = rt.platform.OpenFile(file.path, access, disposition, &handle)) {
    Failed(rt, file, FileOperation::kOpening, 0, error);
    file.state = FileState::kClosed;
    return;
  }
  file.handle = handle;
}

// One positioning call, made to measure the file or to move it; a failure's code replaces
// any earlier one.
std::int64_t Seek(Runtime& rt, const BlockFile& file, std::int64_t distance, SeekOrigin origin,
                  FileOperation operation, bool* failed) {
  std::int64_t position = 0;
  if (const OsError error = rt.platform.SetFilePointer(file.handle, distance, origin, &position)) {
    const bool moving = operation == FileOperation::kPositioning;
    Failed(rt, file, operation, moving ? distance : file.position, error);
    *failed = true;
  }
  return position;
}

// The size query's three calls, all made even when an earlier one failed.
std::int64_t MeasureSize(Runtime& rt, const BlockFile& file, bool* failed) {
  constexpr FileOperation kMeasuring = FileOperation::kMeasuring;
  const std::int64_t saved = Seek(rt, file, 0, SeekOrigin::kCurrent, kMeasuring, failed);
  const std::int64_t size = Seek(rt, file, 0, SeekOrigin::kEnd, kMeasuring, failed);
  Seek(rt, file, saved, SeekOrigin::kBegin, kMeasuring, failed);
  return size;
}

}  // namespace

void AttachPath(BlockFile& file, const std::string& path) {
  BlockFile attached;
  attached.path = path;
  attached.activity = file.activity;
  attached.role = file.role;
  attached.failure = file.failure;
  file = std::move(attached);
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
  const Doing doing(file, FileOperation::kMeasuring);
  bool failed = false;
  return MeasureSize(rt, file, &failed);
}

void SeekTo(Runtime& rt, BlockFile& file, std::int64_t position) {
  if (!MayOperate(rt, file)) return;
  const Doing doing(file, FileOperation::kPositioning);
  bool failed = false;
  Seek(rt, file, position, SeekOrigin::kBegin, FileOperation::kPositioning, &failed);
  if (!failed) file.position = position;
}

[[gnu::hot]]
bool AtEndOfFile(Runtime& rt, BlockFile& file, std::int64_t* size_taken) {
  if (!MayOperate(rt, file)) return false;
  const Doing doing(file, FileOperation::kMeasuring);
  if (file.size_query == SizeQuery::kNotAskedYet) {
    file.size_query = rt.platform.SizeIsItsLength(file.handle) ? SizeQuery::kOneCall
                                                               : SizeQuery::kPositioning;
  }
  std::int64_t size = 0;
  if (file.size_query == SizeQuery::kOneCall &&
      rt.platform.GetFileSize(file.handle, &size) != 0) {
    // Positioning can still answer where the size call fails: a share's driver whose server
    // has gone refuses a full status request, yet positions to the size its last short
    // read came to, and that is how the shrink is seen. The file is measured so from here,
    // and a failure there is the failure reported.
    file.size_query = SizeQuery::kPositioning;
  }
  if (file.size_query == SizeQuery::kPositioning) {
    bool failed = false;
    size = MeasureSize(rt, file, &failed);
    if (failed) return false;
    const std::int64_t position =
        Seek(rt, file, 0, SeekOrigin::kCurrent, FileOperation::kMeasuring, &failed);
    if (failed) return false;
    file.position = position;
  }
  if (size_taken != nullptr) *size_taken = size;
  return file.position >= size;
}

[[gnu::hot]]
std::int32_t ReadBlock(Runtime& rt, BlockFile& file, void* buffer, std::int32_t count) {
  if (!MayOperate(rt, file)) return 0;
  const Doing doing(file, FileOperation::kReading);
  std::int32_t count_read = 0;
  const OsError error = rt.platform.ReadFile(file.handle, buffer, count, &count_read);
  // A broken pipe on read ends the data; it is not a failure.
  if (error != 0 && error != kErrorBrokenPipe) {
    Failed(rt, file, FileOperation::kReading, file.position, error);
  }
  file.position += count_read;
  return count_read;
}

[[gnu::hot]]
void WriteBlock(Runtime& rt, BlockFile& file, const void* buffer, std::int32_t count) {
  if (!MayOperate(rt, file)) return;
  const Doing doing(file, FileOperation::kWriting);
  // Where the system takes fewer bytes than asked, the rest follows at once: no block may
  // follow one that was only partly written.
  const auto* bytes = static_cast<const char*>(buffer);
  while (count > 0) {
    std::int32_t written = 0;
    if (const OsError error = rt.platform.WriteFile(file.handle, bytes, count, &written)) {
      Failed(rt, file, FileOperation::kWriting, file.position, error);
      return;
    }
    if (written <= 0) {
      // A write that takes nothing and reports nothing would never finish: the medium
      // has no room left.
      Failed(rt, file, FileOperation::kWriting, file.position, kErrorDiskFull);
      return;
    }
    bytes += written;
    count -= written;
    file.position += written;
  }
}

bool FlushBlockFile(Runtime& rt, BlockFile& file) {
  if (!MayOperate(rt, file)) return false;
  const Doing doing(file, FileOperation::kWritingThrough);
  const OsError error = rt.platform.FlushFileBuffers(file.handle);
  // The file system does not take the request: no failure, and no confirmation either.
  if (error == kErrorInvalidFunction) return false;
  if (error != 0) Failed(rt, file, FileOperation::kWritingThrough, file.position, error);
  return error == 0;
}

std::int32_t ReadFromDevice(Runtime& rt, BlockFile& file, std::int64_t position, void* buffer,
                            std::int32_t count) {
  if (!MayOperate(rt, file)) return 0;
  const Doing doing(file, FileOperation::kReading);
  std::int32_t count_read = 0;
  const OsError error = rt.platform.ReadFromDevice(file.handle, position, buffer, count, &count_read);
  if (error != 0) Failed(rt, file, FileOperation::kReading, position + count_read, error);
  return count_read;
}

bool KeepsItsName(Runtime& rt, BlockFile& file) {
  if (!MayOperate(rt, file)) return false;
  const Doing doing(file, FileOperation::kLookingUp);
  FileIdentity identity;
  OsError error = rt.platform.GetHandleIdentity(file.handle, &identity);
  if (error == 0 && identity.kind == FileKind::kRegularFile && identity.nameless) {
    error = kErrorFileNotFound;
  }
  if (error != 0) Failed(rt, file, FileOperation::kLookingUp, file.position, error);
  return error == 0;
}

void StartWritingBack(Runtime& rt, BlockFile& file, std::int64_t offset, std::int64_t length) {
  if (!MayOperate(rt, file)) return;
  const Doing doing(file, FileOperation::kWritingThrough);
  const OsError error = rt.platform.StartWriteBack(file.handle, offset, length);
  if (error != 0) Failed(rt, file, FileOperation::kWritingThrough, file.position, error);
}

void StartReadingAhead(Runtime& rt, BlockFile& file, std::int64_t offset, std::int64_t length) {
  if (!MayOperate(rt, file)) return;
  const Doing doing(file, FileOperation::kReading);
  static_cast<void>(rt.platform.StartReadAhead(file.handle, offset, length));
}

void RefuseWrite(Runtime& rt, BlockFile& file, OsError error) {
  if (!MayOperate(rt, file)) return;
  Failed(rt, file, FileOperation::kWriting, file.position, error);
}

// Only ever made after a failed write-through, whose failure is the one the user is told
// of: a failure here is not kept for the plain words.
void TruncateBlockFile(Runtime& rt, BlockFile& file, std::int64_t size) {
  if (!MayOperate(rt, file)) return;
  const Doing doing(file, FileOperation::kCuttingBack);
  if (const OsError error = rt.platform.SetEndOfFile(file.handle, size)) SetIoErrorFromOs(rt, error);
}

void CloseBlockFile(Runtime& rt, BlockFile& file) {
  if (!MayOperate(rt, file)) return;
  const Doing doing(file, FileOperation::kClosing);
  // The one place the standard handles are kept open: the platforms close any handle.
  const OsError error =
      IsStandardHandle(rt, file.handle) ? 0 : rt.platform.CloseHandle(file.handle);
  file.state = FileState::kClosed;
  file.handle = kInvalidHandle;
  if (error != 0) Failed(rt, file, FileOperation::kClosing, file.position, error);
}

}  // namespace tolvane
