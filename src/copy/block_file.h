// The small file layer of the copy: a file record and the operations the copy phase and
// the completion report make on it.
//
// Every operation but `AttachPath` reports a failure only by leaving a code in
// `LastIoError`; the caller runs `CheckIo` right after each one. An operation started
// while a code is pending does nothing and gives its neutral result (0, false), and one
// made on a record that is not open leaves code 103 and touches no file.

#ifndef TOLVANE_COPY_BLOCK_FILE_H_
#define TOLVANE_COPY_BLOCK_FILE_H_

#include <cstdint>
#include <string>

#include "copy/file_activity.h"
#include "copy/file_failure.h"
#include "rt/platform.h"

namespace tolvane {

struct Runtime;

enum class FileState : std::uint8_t { kClosed, kOpenForReading, kOpenForReadingAndWriting };

// The access `OpenExisting` grants, in the low two bits of `OpenMode`.
inline constexpr std::uint8_t kOpenModeRead = 0;
inline constexpr std::uint8_t kOpenModeReadWrite = 2;

// A regular file's size is its length and takes one call; any other file is measured by
// positioning (to its end and back).
enum class SizeQuery : std::uint8_t { kNotAskedYet, kOneCall, kPositioning };

struct BlockFile {
  Handle handle = kInvalidHandle;
  FileState state = FileState::kClosed;
  // The path as the command line gave it, kept whole: a file is never opened under a
  // shortened path.
  std::string path;
  // Where the layer last left the file, as its own calls tell: every call that moves the
  // position is the layer's, so this is the system's position, which the end test reads
  // here instead of asking for it.
  std::int64_t position = 0;
  // How the end test takes the size: asked of the platform once, at the first end test.
  SizeQuery size_query = SizeQuery::kNotAskedYet;
  // Where the operations on this file are recorded, and the file's part in the copy;
  // none for a file nobody watches.
  FileActivity* activity = nullptr;
  FileRole role = FileRole::kSource;
  // Where an operation on this file that fails in a system call leaves its record; none
  // for a file whose failures nobody tells of.
  FileFailure* failure = nullptr;
};

// Resets the record to closed and stores the path; touches no file. The record stays tied
// to its activity record and its failure record, under its role.
void AttachPath(BlockFile& file, const std::string& path);

// Opens an existing file for reading (`open_mode` 0) or reading and writing (2).
void OpenExisting(Runtime& rt, BlockFile& file, std::uint8_t open_mode);

// Opens the file for reading and writing, creating it when it is absent. An existing
// file is never emptied: one that appears after the existence test is simply extended
// from its own size. An empty path gives the record the standard output handle.
void OpenOrCreate(Runtime& rt, BlockFile& file);

// The file's size; the position is the same afterwards.
std::int64_t QueryFileSize(Runtime& rt, BlockFile& file);

void SeekTo(Runtime& rt, BlockFile& file, std::int64_t position);

// True when the position is at or beyond the size, the size taken afresh (one call for a
// regular file, by positioning for any other) and the position as the layer left it; the
// size it took goes to *size when asked for.
bool AtEndOfFile(Runtime& rt, BlockFile& file, std::int64_t* size = nullptr);

// One read of up to `count` bytes; a short count is returned as it is.
std::int32_t ReadBlock(Runtime& rt, BlockFile& file, void* buffer, std::int32_t count);

// Writes all `count` bytes before returning, or leaves a code.
void WriteBlock(Runtime& rt, BlockFile& file, const void* buffer, std::int32_t count);

// Asks the system to put the file's data on its device and waits until it is there, so
// that a size measured afterwards stands for bytes the device holds and a write-back
// failure is not lost. A file that keeps nothing to write through (a console, a pipe, a
// character device) is left as it is. True when the system confirmed it; false when it
// failed (a code is left) or when the file's file system does not take the request, which
// leaves no code: nothing failed, and nothing is confirmed.
bool FlushBlockFile(Runtime& rt, BlockFile& file);

// Reads up to `count` bytes at `position` as the file's device holds them, past the system's
// cache where the system allows it (see Platform::ReadFromDevice); fewer only at the file's
// end. The file's position afterwards is unspecified: the caller moves it.
std::int32_t ReadFromDevice(Runtime& rt, BlockFile& file, std::int64_t position, void* buffer,
                            std::int32_t count);

// True when the open file still has a name, as far as the system tells; false when it was
// deleted while open (or its folder removed), whose bytes go with the last handle, which
// leaves ERROR_FILE_NOT_FOUND's code, or when the system could not tell, which leaves that
// failure's. Only a regular file can lose its name.
bool KeepsItsName(Runtime& rt, BlockFile& file);

// Asks the system to start writing [offset, offset + length) to the device without waiting.
// It confirms nothing; but a failure it reports is the device's refusal of those bytes, and
// the system need not tell the next write-through of it again.
void StartWritingBack(Runtime& rt, BlockFile& file, std::int64_t offset, std::int64_t length);

// Asks the system to start reading [offset, offset + length) into its cache without waiting.
// A hint: whatever the system answers, nothing is raised or kept; the reads that follow meet
// the bytes as the device gives them.
void StartReadingAhead(Runtime& rt, BlockFile& file, std::int64_t offset, std::int64_t length);

// Leaves `error` as the failure of a write at the file's position that the program refuses
// to make itself, as the system would have refused it.
void RefuseWrite(Runtime& rt, BlockFile& file, OsError error);

// Sets the file's size to `size`, cutting off whatever lies beyond it.
void TruncateBlockFile(Runtime& rt, BlockFile& file, std::int64_t size);

// Closes the handle (never a standard one) and leaves the record closed, even when the
// system close failed.
void CloseBlockFile(Runtime& rt, BlockFile& file);

}  // namespace tolvane

#endif  // TOLVANE_COPY_BLOCK_FILE_H_
