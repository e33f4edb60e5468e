// An in-memory platform for unit tests: files and directories held in memory, the
// console's bytes captured per handle, a log of every call, and switches that fail any
// single call with a chosen Windows error number at a chosen moment. Unswitched, it
// answers every call as the Linux platform does (the seam contract test holds both to
// that); text conversions it leaves to the host platform.

#ifndef TOLVANE_TESTS_SUPPORT_FAKE_PLATFORM_H_
#define TOLVANE_TESTS_SUPPORT_FAKE_PLATFORM_H_

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rt/catalog.h"
#include "rt/platform.h"

namespace tolvane {

// What the fake's ExitProcess throws, so that a test can see the status.
struct FakeProcessExit {
  int status;
};

class FakePlatform final : public Platform {
 public:
  enum class Call {
    kOpenFile,
    kReadFile,
    kWriteFile,
    kSetFilePointer,
    kCloseHandle,
    kGetFileAttributes,
    kFindDirectoryEntry,
    kReadLinkTarget,
    kFlushFileBuffers,
    kSetEndOfFile,
    kReadFromDevice,
    kStartWriteBack,
    kStartReadAhead,
    kGetHandleIdentity,
    kGetFileIdentity,
    kGetFileSize,
  };

  // What lies between the files' caches and their devices, for tests that model a device:
  // told of every call before it is made (it may fail the call, or end the process by
  // throwing), of every change to a file's bytes, and asked at each write-through and each
  // read from the device. Without one, the device holds what the cache holds.
  class Device {
   public:
    virtual ~Device() = default;
    // The error the call fails with, or 0.
    virtual OsError BeforeCall(Call call, std::optional<Handle> handle) = 0;
    virtual void Wrote(const std::string& path, std::int64_t offset, std::string_view bytes) = 0;
    virtual void Resized(const std::string& path, std::int64_t size) = 0;
    // The error a write-through of the file reports, or 0 once its device holds `cache`.
    virtual OsError WriteThrough(const std::string& path, const std::string& cache) = 0;
    // What a read past the cache finds, the file's size being that of `cache`.
    virtual std::string DeviceView(const std::string& path, const std::string& cache) = 0;
  };

  struct Entry {
    std::string bytes;
    bool is_directory = false;
    bool is_link = false;
    std::string link_target;  // for a link; may be relative to the link's directory
    bool names_target = true;
    bool is_device = false;  // a disk, partition or volume
    // Deleted while open: its handles still reach its bytes, and their identity says so.
    bool nameless = false;
    // What the file's device holds where it differs from what the cache gives (a write-back
    // that failed): ReadFromDevice reads these, every other read `bytes`.
    std::optional<std::string> device_bytes;
  };

  static constexpr Handle kStdIn = 0;
  static constexpr Handle kStdOut = 1;
  static constexpr Handle kStdErr = 2;
  // Files get handles from this number on, in the order they are opened.
  static constexpr Handle kFirstFileHandle = 10;

  // --- Arranging -----------------------------------------------------------------------
  // Paths are kept as given. A directory that holds an entry exists without being added.
  void AddFile(const std::string& path, std::string bytes);
  void AddDirectory(const std::string& path);
  void AddLink(const std::string& path, std::string target, bool names_target = true);
  // A disk or partition whose size is its capacity.
  void AddDevice(const std::string& path, std::int64_t capacity);
  std::optional<std::string> FileBytes(const std::string& path) const;
  // The file is deleted while its handles stay open.
  void Unname(const std::string& path) { entries_[path].nameless = true; }
  // Its device holds `bytes`, whatever the cache gives.
  void SetDeviceBytes(const std::string& path, std::string bytes) {
    entries_[path].device_bytes = std::move(bytes);
  }
  bool Exists(const std::string& path) const { return entries_.count(path) != 0; }
  // The file an open handle reaches.
  std::optional<std::string> PathOf(Handle handle) const {
    const auto it = handles_.find(handle);
    return it == handles_.end() ? std::nullopt : std::optional<std::string>(it->second.path);
  }
  // The process ended: every handle it held is released.
  void ReleaseHandles() { handles_.clear(); }
  // The model of the devices under the files, when not null; the test keeps it.
  Device* device = nullptr;

  // --- Failure switches ----------------------------------------------------------------
  // The nth call (1-based) of `call` fails with `error`; with `and_after`, every later
  // one fails too. With a handle, only calls on that handle count.
  void Fail(Call call, int nth, OsError error, bool and_after = false,
            std::optional<Handle> handle = std::nullopt);
  // The drive goes away: every file call after the first `calls` fails with `error`.
  void VanishAfter(int calls, OsError error);
  // Writes to files stop at this many bytes in all: a write takes what fits, the next
  // one fails with ERROR_DISK_FULL.
  void SetDiskCapacity(std::int64_t bytes) { disk_capacity_ = bytes; }
  // The nth write on `handle` takes only `count` bytes and reports success.
  void ShortWrite(Handle handle, int nth, std::int32_t count);
  // The nth read on `handle` gives at most `count` bytes and reports success.
  void ShortRead(Handle handle, int nth, std::int32_t count);
  // After the nth read on `handle`, its file has `size` bytes: cut short, as by another
  // program or a failing share, or grown with zeros.
  void ResizeAfterRead(Handle handle, int nth, std::int64_t size) {
    resizes_.push_back(ResizeSwitch{handle, nth, size});
  }
  // The nth text conversion finds no memory: the allocation failure handler runs, as when
  // the system refuses the memory for the converted text.
  void RunOutOfMemoryAtConversion(int nth) { out_of_memory_at_conversion_ = nth; }
  // How many injected failures fired.
  int InjectedFailures() const { return injected_; }

  // --- Console and locale settings -----------------------------------------------------
  std::uint16_t acp = 932;
  std::uint16_t console_cp = 932;
  // The code page of what WriteToConsole takes (the locale's on Linux, UTF-8 on Windows).
  std::uint16_t console_text_cp = 932;
  // The user reads Japanese: the words come from the Japanese catalog.
  bool japanese_words = false;
  // Files' sizes are taken with one call (GetFileSize), as the systems take a regular
  // file's; otherwise by positioning, as for a device.
  bool sizes_in_one_call = false;
  std::set<Handle> consoles;
  std::optional<std::string> thousand_separator = std::string(",");
  std::optional<std::string> decimal_separator = std::string(".");

  // The file a standard handle reaches (a redirection such as `> dst.bin`); a standard
  // handle not named here is a terminal or a pipe.
  std::map<Handle, std::string> std_files;

  // --- Memory --------------------------------------------------------------------------
  // What AvailableMemory gives, and how often it was asked.
  std::uint64_t available_memory = kNoMemoryLimit;
  int available_memory_readings = 0;
  // Files whose bytes live in memory a limit counts (tmpfs): what they grow by is taken from
  // `available_memory`.
  std::set<std::string> held_in_memory;

  // --- Time ----------------------------------------------------------------------------
  // What MonotonicMilliseconds gives; each reading then moves it on by `clock_step_ms`.
  std::uint64_t clock_ms = 0;
  std::uint64_t clock_step_ms = 0;

  // --- The person at a terminal ---------------------------------------------------------
  std::map<std::string, std::string> environment;
  int console_columns = 80;
  // WriteConsole fails with this (a terminal that went away), when not 0.
  OsError console_text_error = 0;
  // A terminal that takes no output: WriteConsole drops the text ("dropped ..." in
  // console_order) and WaitForConsole gives up. Every wait's bound is kept.
  bool console_stuck = false;
  // What an interruption would erase now.
  std::size_t erased_on_interrupt = 0;
  std::vector<std::uint32_t> console_waits;
  // GetErrorText's answers; a number not here gives "system text N".
  std::map<OsError, std::string> error_texts;
  // The ticker never runs by itself: a test calls RunTick.
  bool ticker_running = false;
  void RunTick() { ticker_tick_(ticker_context_); }

  // --- What happened -------------------------------------------------------------------
  // Bytes written to the standard handles, and the size of each write call on them.
  std::map<Handle, std::string> console;
  std::map<Handle, std::vector<std::int32_t>> console_writes;
  std::vector<std::string> calls;  // e.g. "OpenFile dst.bin rw create"
  // What WriteConsole wrote, per handle, and each piece in the order of every console
  // write on any standard handle ("console 2 ..." for WriteConsole, "file 1 ..." for
  // WriteFile), so that a test can see which came first.
  std::map<Handle, std::string> console_text;
  std::vector<std::string> console_order;
  std::vector<Handle> closed_handles;  // every handle given to CloseHandle, in order
  int CountCalls(Call call) const;
  std::optional<int> exit_status;
  FaultHandler fault_handler = nullptr;

  // --- Platform ------------------------------------------------------------------------
  void PrepareProcess() override {}
  OsError OpenFile(const std::string& path, FileAccess access, Disposition disposition,
                   Handle* handle) override;
  OsError ReadFile(Handle handle, void* buffer, std::int32_t count,
                   std::int32_t* count_read) override;
  OsError WriteFile(Handle handle, const void* bytes, std::int32_t count,
                    std::int32_t* count_written) override;
  OsError SetFilePointer(Handle handle, std::int64_t distance, SeekOrigin origin,
                         std::int64_t* position) override;
  OsError CloseHandle(Handle handle) override;
  OsError FlushFileBuffers(Handle handle) override;
  OsError ReadFromDevice(Handle handle, std::int64_t offset, void* buffer, std::int32_t count,
                         std::int32_t* count_read) override;
  OsError StartWriteBack(Handle handle, std::int64_t offset, std::int64_t length) override;
  OsError StartReadAhead(Handle handle, std::int64_t offset, std::int64_t length) override;
  OsError SetEndOfFile(Handle handle, std::int64_t size) override;
  bool SizeIsItsLength(Handle handle) override;
  OsError GetFileSize(Handle handle, std::int64_t* size) override;
  OsError GetHandleIdentity(Handle handle, FileIdentity* identity) override;
  OsError GetFileIdentity(const std::string& path, FileIdentity* identity) override;
  OsError GetFileAttributes(const std::string& path, FileAttributes* attributes) override;
  std::span<const OsError> MoreAbsentEntryErrors() override;
  OsError FindDirectoryEntry(const std::string& path, FileAttributes* attributes) override;
  OsError ReadLinkTarget(const std::string& path, bool* names_target,
                         std::string* target) override;
  Handle GetStdHandle(StdStream stream) override;
  bool GetConsoleMode(Handle handle) override { return consoles.count(handle) != 0; }
  std::uint16_t GetConsoleOutputCP() override { return console_cp; }
  std::uint16_t GetACP() override { return acp; }
  std::uint16_t ConsoleTextCodePage() override { return console_text_cp; }
  const char* TranslateText(const char* english) override {
    const char* japanese = japanese_words ? JapaneseText(english) : nullptr;
    return japanese != nullptr ? japanese : english;
  }
  // Recorded as a WriteFile of the same bytes.
  OsError WriteToConsole(Handle handle, std::string_view text, std::int32_t* written) override {
    return WriteFile(handle, text.data(), static_cast<std::int32_t>(text.size()), written);
  }
  bool MultiByteToWideChar(std::uint16_t code_page, std::uint32_t flags, std::string_view text,
                           std::u16string* wide) override;
  bool WideCharToMultiByte(std::uint16_t code_page, std::u16string_view wide,
                           std::string* text) override;
  int GetLocaleInfo(LocaleItem item, char* buffer, int size) override;
  void InstallFaultHandler(FaultHandler handler) override { fault_handler = handler; }
  std::uintptr_t ImageBase() override { return 0; }
  [[noreturn]] void ExitProcess(int status) override;
  std::uintptr_t ImageEnd() override { return UINTPTR_MAX; }
  std::uint64_t AvailableMemory() override {
    ++available_memory_readings;
    return available_memory;
  }
  bool IsHeldInMemory(Handle handle) override {
    const OpenHandle* open = Find(handle);
    return open != nullptr && held_in_memory.count(open->path) != 0;
  }
  std::uint64_t MonotonicMilliseconds() override {
    const std::uint64_t now = clock_ms;
    clock_ms += clock_step_ms;
    return now;
  }
  bool GetEnvironmentVariable(const std::string& name, std::string* value) override;
  int GetConsoleColumns(Handle) override { return console_columns; }
  OsError WriteConsole(Handle handle, std::string_view text) override;
  bool WaitForConsole(std::uint32_t timeout_ms) override;
  void EraseOnInterrupt(Handle, std::size_t columns) override { erased_on_interrupt = columns; }
  std::string GetErrorText(OsError error) override;
  bool StartTicker(std::uint32_t, void (*tick)(void* context), void* context) override;
  void StopTicker() override { ticker_running = false; }

 private:
  struct OpenHandle {
    std::string path;
    FileAccess access;
    std::int64_t position = 0;
  };
  struct Switch {
    Call call;
    int nth;
    OsError error;
    bool and_after;
    std::optional<Handle> handle;
    int seen = 0;
  };
  struct ShortCountSwitch {
    Handle handle;
    int nth;
    std::int32_t count;
    int seen = 0;
  };

  // Logs the call and gives the error an armed switch injects, or 0.
  OsError Enter(Call call, const std::string& log, std::optional<Handle> handle = std::nullopt);
  // A request about a range of an open file that changes nothing in memory: logged as
  // "<name> <offset> <length>", failing only when a switch says so or the handle is not open.
  OsError RangeRequest(Call call, const char* name, Handle handle, std::int64_t offset,
                       std::int64_t length);
  OpenHandle* Find(Handle handle);
  OsError ComponentError(const std::string& path) const;
  // The entry at the end of a chain of links from `path`, or an error.
  OsError FollowLinks(const std::string& path, std::string* target) const;
  FileIdentity IdentityOf(const std::string& target) const;
  bool HasDirectoryOf(const std::string& path) const;

  std::map<std::string, Entry> entries_;
  std::map<Handle, OpenHandle> handles_;
  Handle next_handle_ = kFirstFileHandle;
  std::vector<Switch> switches_;
  std::vector<ShortCountSwitch> short_writes_;
  std::vector<ShortCountSwitch> short_reads_;
  struct ResizeSwitch {
    Handle handle;
    int nth;
    std::int64_t size;
    int seen = 0;
  };
  std::vector<ResizeSwitch> resizes_;
  int conversions_ = 0;
  std::optional<int> out_of_memory_at_conversion_;
  std::optional<int> vanish_after_;
  OsError vanish_error_ = 0;
  int file_calls_ = 0;
  int injected_ = 0;
  std::optional<std::int64_t> disk_capacity_;
  std::map<Call, int> call_counts_;
  void (*ticker_tick_)(void*) = nullptr;
  void* ticker_context_ = nullptr;
};

}  // namespace tolvane

#endif  // TOLVANE_TESTS_SUPPORT_FAKE_PLATFORM_H_
