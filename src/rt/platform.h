// The platform seam: every operating-system service the program uses, and nothing else.
//
// The program talks to the system only through this interface, so that the Linux and
// Windows builds share every line above it and tests can put a fake in its place. Each
// method makes one system call (or the smallest group that stands for one) and reports
// what happened; what a result means to the program (a broken pipe ending a read, the
// three positioning calls of a size query, the codes of a closed file) is decided by the
// portable code above.
//
// Failures are Windows error numbers, the numbers GetLastError would give, so one
// translation into I/O result codes serves every platform. 0 means success. No method
// throws.

#ifndef TOLVANE_RT_PLATFORM_H_
#define TOLVANE_RT_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "rt/os_error.h"

namespace tolvane {

using Handle = std::intptr_t;
inline constexpr Handle kInvalidHandle = -1;

enum class FileAccess : std::uint8_t { kRead, kReadWrite };

// kOpenOrCreate never empties an existing file: the destination is never shortened.
enum class Disposition : std::uint8_t { kOpenExisting, kOpenOrCreate };

enum class SeekOrigin : std::uint8_t { kBegin, kCurrent, kEnd };

enum class StdStream : std::uint8_t { kInput, kOutput, kError };

enum class LocaleItem : std::uint8_t { kThousandSeparator, kDecimalSeparator };

enum class ProcessorFault : std::uint8_t {
  kAccessViolation,
  kBusError,
  kIllegalInstruction,
  kPrivilegedInstruction,
  kIntegerDivideByZero,
  kIntegerOverflow,
  kFloatDivideByZero,
  kFloatOverflow,
  kFloatUnderflow,
  kFloatInvalid,
  kStackOverflow,
};

// What a file is, as far as a copy cares, and which object it is.
enum class FileKind : std::uint8_t {
  kRegularFile,
  kDevice,  // a disk, a partition or a volume
  kOther,   // a console or terminal, a pipe, a socket, a character device
};

struct FileIdentity {
  FileKind kind = FileKind::kOther;
  // The volume that holds the file, and the file's number on it: 128 bits where the system
  // gives that many (ReFS numbers its files so), else the number in `index` alone. A volume
  // or a number of 0 is unknown (some redirectors give 0 for either).
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint64_t index_high = 0;
  // Where the numbers are unknown: the path the system gives for the file, every link
  // followed; empty where it gives none.
  std::string location;
  // The file has no name left while it is open (deleted, its folder removed; on Windows, a
  // delete pending): whatever is written to it is gone once the last handle closes.
  bool nameless = false;
};

struct FileAttributes {
  bool is_directory = false;
  bool is_link = false;
};

// A processor fault as the platform saw it, with the address of the faulting instruction.
struct FaultReport {
  ProcessorFault fault = ProcessorFault::kAccessViolation;
  std::uintptr_t address = 0;
  // False when nothing can unwind from the fault any more (a stack overflow on a platform
  // that cannot raise from the exhausted stack): the handler then runs on a stack of its
  // own, and reports the failure and ends the program at once instead of raising it.
  bool can_unwind = true;
};

// Called by the platform on the faulting thread; it raises the matching failure (or, when
// the fault cannot unwind, reports it) and does not return.
using FaultHandler = void (*)(const FaultReport& report);

inline constexpr std::uint64_t kNoMemoryLimit = UINT64_MAX;

class Platform {
 public:
  virtual ~Platform() = default;

  // --- The process ---------------------------------------------------------------------

  // Readies the whole process for the program, once, before anything else: the standard
  // handles held so that no file can take their place, the signals and error boxes that
  // would end or stop the process unreported turned off, the user's locale made the
  // process's own. Making a platform changes nothing in the process; only this does, so a
  // platform can be made (in a test) without it, and its file, attribute, link and
  // standard-handle methods work as well.
  virtual void PrepareProcess() = 0;

  // --- Files ---------------------------------------------------------------------------

  // Opens `path` (the argument's bytes, used whole) with FILE_SHARE_READ semantics: other
  // opens may read, none may write. On success *handle is the new handle. A directory is
  // refused (ERROR_ACCESS_DENIED), and so is a disk, partition or volume opened for
  // writing: its size is its capacity, never what was copied onto it.
  virtual OsError OpenFile(const std::string& path, FileAccess access,
                           Disposition disposition, Handle* handle) = 0;

  // One read of up to `count` bytes at the handle's position. *count_read is set even on
  // failure (0 when nothing was read).
  virtual OsError ReadFile(Handle handle, void* buffer, std::int32_t count,
                           std::int32_t* count_read) = 0;

  // One write of `count` bytes at the handle's position; *count_written may be less than
  // `count` where the platform allows short writes.
  virtual OsError WriteFile(Handle handle, const void* bytes, std::int32_t count,
                            std::int32_t* count_written) = 0;

  // Moves the position by a 64-bit distance and gives the new position.
  virtual OsError SetFilePointer(Handle handle, std::int64_t distance, SeekOrigin origin,
                                 std::int64_t* position) = 0;

  // Closes any handle it is given; the file layer never gives it a standard one, which
  // stays open for the program's whole run.
  virtual OsError CloseHandle(Handle handle) = 0;

  // Asks the system to write the handle's data through to its device, and waits until it
  // has. An object that keeps nothing to write through (a console, a pipe, a character
  // device; on Linux also a file system without the request, such as procfs) is left alone
  // and gives success. A file whose file system does not take the request (Windows:
  // ERROR_INVALID_FUNCTION or ERROR_NOT_SUPPORTED; Linux: EINVAL or EOPNOTSUPP on a regular
  // file) gives ERROR_INVALID_FUNCTION: nothing failed, and nothing was confirmed either.
  virtual OsError FlushFileBuffers(Handle handle) = 0;

  // Reads up to `count` bytes at `offset` as the file's device holds them, past what the
  // system's cache remembers where the system allows it (Linux forgets the range's cached
  // pages first; Windows reads through a second handle opened without buffering), and as
  // the cache has them where it does not. As many reads as it takes: fewer bytes only at the
  // file's end. The handle's position afterwards is unspecified.
  virtual OsError ReadFromDevice(Handle handle, std::int64_t offset, void* buffer,
                                 std::int32_t count, std::int32_t* count_read) = 0;

  // Asks the system to start writing the file's bytes in [offset, offset + length) to its
  // device now, without waiting for them: a write-through that comes later then finds
  // most of its work done. A system without such a request, or an object with nothing to
  // write back, does nothing; a failure is the device's or file system's refusal.
  virtual OsError StartWriteBack(Handle handle, std::int64_t offset, std::int64_t length) = 0;

  // Asks the system to start reading the file's bytes in [offset, offset + length) into its
  // cache now, without waiting for them: a read that comes later then finds them there. A
  // hint only: a system without the request, or an object that cannot be read ahead (a
  // pipe), does nothing; a device whose queue of requests fills up may be asked for only
  // the range's beginning; a refusal says nothing of the bytes, which the read meets.
  virtual OsError StartReadAhead(Handle handle, std::int64_t offset, std::int64_t length) = 0;

  // Sets the file's size, cutting off whatever lies beyond `size`.
  virtual OsError SetEndOfFile(Handle handle, std::int64_t size) = 0;

  // True when the handle reaches a regular file whose size is the length of its contents,
  // which one call gives (GetFileSize); false for a device, a pipe, a console, and a file of
  // a pseudo file system (/proc, /sys), whose size is none: those are measured by
  // positioning. Asked once per file.
  virtual bool SizeIsItsLength(Handle handle) = 0;

  // The size of such a file, in one call (fstat; GetFileSizeEx).
  virtual OsError GetFileSize(Handle handle, std::int64_t* size) = 0;

  // What the open handle reaches, and what `path` names (a link followed), without opening
  // anything for reading or writing.
  virtual OsError GetHandleIdentity(Handle handle, FileIdentity* identity) = 0;
  virtual OsError GetFileIdentity(const std::string& path, FileIdentity* identity) = 0;

  // --- Existence test ------------------------------------------------------------------

  // The attributes of the entry itself, a link not followed.
  virtual OsError GetFileAttributes(const std::string& path, FileAttributes* attributes) = 0;

  // The failures of GetFileAttributes that mean, on this system, that the entry is not
  // there, beyond those the existence test takes for absence everywhere (see
  // rt/existing_file.h). Empty where every other failure leaves the decision to the
  // directory listing.
  virtual std::span<const OsError> MoreAbsentEntryErrors() = 0;

  // Looks the last component of `path` up in its directory, by exact name, without
  // following a link. Success means an entry was found; *attributes describes it.
  virtual OsError FindDirectoryEntry(const std::string& path, FileAttributes* attributes) = 0;

  // Reads the target a link stores. *names_target is false for a link of a kind that
  // names no target. A relative target comes back joined to the link's own directory.
  virtual OsError ReadLinkTarget(const std::string& path, bool* names_target,
                                 std::string* target) = 0;

  // --- Console and code pages ----------------------------------------------------------

  // The standard handle, taken as the platform gives it, without any test.
  virtual Handle GetStdHandle(StdStream stream) = 0;

  // True when the handle is a console (a terminal).
  virtual bool GetConsoleMode(Handle handle) = 0;

  virtual std::uint16_t GetConsoleOutputCP() = 0;
  virtual std::uint16_t GetACP() = 0;

  // The code page of the text WriteToConsole takes: the locale's character set on Linux,
  // where a terminal shows the bytes it is given; UTF-8 (WTF-8) on Windows, whose console
  // is written in wide characters whatever its code page.
  virtual std::uint16_t ConsoleTextCodePage() = 0;

  // Writes `text` (in ConsoleTextCodePage) to the terminal or console `handle` at once, as
  // the program's own lines are written; `written` is the bytes of `text` that count as
  // written.
  virtual OsError WriteToConsole(Handle handle, std::string_view text,
                                 std::int32_t* written) = 0;

  // Widens `text` from `code_page` to UTF-16. False when nothing could be converted.
  virtual bool MultiByteToWideChar(std::uint16_t code_page, std::uint32_t flags,
                                   std::string_view text, std::u16string* wide) = 0;

  // Narrows UTF-16 to `code_page`; a character the page lacks becomes its default
  // character. False when nothing could be converted.
  virtual bool WideCharToMultiByte(std::uint16_t code_page, std::u16string_view wide,
                                   std::string* text) = 0;

  // --- Locale --------------------------------------------------------------------------

  // `english`, one of the program's words for a person, in the user's language where the
  // catalogs have it (rt/catalog.h), otherwise `english` itself; UTF-8 (WTF-8 on Windows),
  // and on Linux translated only where the locale's character set is UTF-8, so that the
  // words are text the terminal shows. Lives as long as the program.
  virtual const char* TranslateText(const char* english) = 0;

  // The user's locale value for `item`, copied with its terminating zero into `buffer` of
  // `size` bytes. Returns the bytes copied including the zero, or 0 when the query fails
  // or the value does not fit.
  virtual int GetLocaleInfo(LocaleItem item, char* buffer, int size) = 0;

  // --- Faults and the end of the process -----------------------------------------------

  // Turns processor faults on the program's thread into calls of `handler`.
  virtual void InstallFaultHandler(FaultHandler handler) = 0;

  // The address the program image was loaded at, so that reported addresses are offsets
  // inside the executable.
  virtual std::uintptr_t ImageBase() = 0;

  // Ends the process with `status`. Never returns.
  [[noreturn]] virtual void ExitProcess(int status) = 0;

  // The end of the program's image: code addresses in [ImageBase(), ImageEnd()) are the
  // program's own.
  virtual std::uintptr_t ImageEnd() = 0;

  // --- Memory --------------------------------------------------------------------------

  // How much more memory, in bytes, the process can take before a limit that the system
  // enforces by ending the process rather than by refusing an allocation (a memory cgroup)
  // would end it: the limit less what is already in use under it. kNoMemoryLimit when
  // there is no such limit.
  virtual std::uint64_t AvailableMemory() = 0;

  // True when the open file's bytes live in memory that such a limit counts (tmpfs, ramfs
  // on Linux): they cannot be written back to a device to make room, so a copy onto it that
  // grows past the limit would end the process. False elsewhere, and when it cannot tell.
  virtual bool IsHeldInMemory(Handle handle) = 0;

  // --- Time ----------------------------------------------------------------------------

  // A clock that never goes back, in milliseconds from an arbitrary start, for the time
  // between two readings. Cheap enough to read once a block: no system call where the
  // system offers a coarse clock in the process.
  virtual std::uint64_t MonotonicMilliseconds() = 0;

  // --- The person at a terminal --------------------------------------------------------
  // Text here is in the program's own form: the locale's bytes on Linux, WTF-8 on Windows
  // (the form the file names take), so that a name reaches the terminal unchanged.

  // The value of an environment variable; false when it is not set.
  virtual bool GetEnvironmentVariable(const std::string& name, std::string* value) = 0;

  // The width of the terminal or console window of `handle`, in columns; 0 when unknown.
  virtual int GetConsoleColumns(Handle handle) = 0;

  // Hands `text` to a thread of the platform's own that writes it to the terminal or
  // console `handle` (one handle for the program's whole run), and never waits for the
  // terminal: a terminal that takes no output (stopped with Ctrl+S, a frozen console)
  // holds up that thread alone. Text that finds no room behind what waits is dropped
  // whole (ERROR_BUSY); once a write failed (the terminal went away), that failure is the
  // answer. On Windows through the console's wide-character call, so that a name shows
  // whatever the console's code page.
  virtual OsError WriteConsole(Handle handle, std::string_view text) = 0;

  // On an interruption from the keyboard (SIGINT; Ctrl+C or Ctrl+Break on Windows), the
  // first `columns` columns of the terminal `handle`'s current line are overwritten with
  // spaces and the cursor is put back at the line's start, if the terminal takes that at
  // once; then the interruption ends the process as it always did. 0: nothing to erase. An
  // interruption the process was started to ignore stays ignored. Any thread.
  virtual void EraseOnInterrupt(Handle handle, std::size_t columns) = 0;

  // Waits until what WriteConsole was handed has reached the terminal, for at most
  // `timeout_ms`; true when it has (or the terminal failed), false when it still waits.
  virtual bool WaitForConsole(std::uint32_t timeout_ms) = 0;

  // The system's own words for `error` (strerror on Linux, in the language of the user's
  // locale; FormatMessageW on Windows), without a line end; empty when it has none. Where
  // several system errors share the number, the last failure the platform reported with
  // it is the one described.
  virtual std::string GetErrorText(OsError error) = 0;

  // Calls `tick(context)` on a thread of its own every `interval_ms` milliseconds until
  // `StopTicker`. The tick runs beside the program's thread: it may only read what that
  // thread publishes for it (atomics), call `MonotonicMilliseconds`, `GetConsoleColumns`
  // and `WriteConsole`, and must not raise. False when no thread could be had. One ticker
  // at a time.
  virtual bool StartTicker(std::uint32_t interval_ms, void (*tick)(void* context),
                           void* context) = 0;

  // Stops the ticker, waiting for a tick under way, for a second at most (a tick that does
  // not end by then is left to end with the process); nothing when none runs.
  virtual void StopTicker() = 0;
};

// The platform of the system the program was built for: one object, made on first use in
// static storage, never on the heap (the entry points reach it before the program's handling
// of exhausted memory is in place), and made without changing the process, which
// `PrepareProcess` does.
Platform& HostPlatform();

}  // namespace tolvane

#endif  // TOLVANE_RT_PLATFORM_H_
