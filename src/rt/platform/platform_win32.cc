// The platform seam on Windows: each method makes the kernel32 call of the same name,
// with the arguments the program has always passed, and hands back GetLastError's number.
//
// The file in order (each section opens with its numbered line):
//   1. Failures, handles and paths: the last error; the path the system is given (typed,
//        absolute, extended); attributes; the final path; a link's folder
//   2. Reading past the cache: a range read as the device holds it, aligned for an
//        unbuffered handle
//   3. Disks and volumes: told by the handle's answers to disk requests and by its device
//        type
//   4. Memory: the commit of the process and of its job
//   5. The console's text: WTF-8 written as UTF-16
//   6. Processor faults: what an exception's fault is, the frame a faulting thread goes on
//        by, the handler, the fresh stack a stack overflow is reported from
//   7. Threads: the ticker, the console's writer, and Ctrl+C's erase of the status line,
//        all with bounded waits
//   8. The platform: the class, its methods in the seam's order below
//   9. The process and the catalogs
//   10. Files: open, read, write, position, close, write-through, reading past the cache,
//        the end of a file, a file's size in one call, identities
//   11. The existence test's queries: attributes, the directory listing, a link's target
//   12. Standard handles, code pages and text
//   13. Faults and the end of the process
//   14. Memory: the memory limit
//   15. The clock, the environment and the terminal: the console's width, its writes and
//        their bounded wait, the ticker
//   16. The factory and the command line

#include "rt/platform.h"

#include "rt/platform/windows_api.h"

#include <psapi.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "rt/catalog.h"
#include "rt/console_mailbox.h"
#include "rt/platform/windows_command_line.h"
#include "rt/platform/windows_job_memory.h"
#include "rt/platform/windows_device_names.h"
#include "rt/platform/windows_paths.h"
#include "rt/platform/windows_reparse_data.h"
#include "rt/wtf8.h"

// The start of the program's own image, placed by the linker.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace tolvane {
namespace {

// --- 1. Failures, handles and paths ------------------------------------------------------

OsError LastError() { return ::GetLastError(); }

HANDLE ToWin32(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

const wchar_t* SystemText(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// The path as the user wrote it, in UTF-16 with '\' only.
OsError TypedWidePath(const std::string& path, std::u16string* wide) {
  return TypedWindowsPath(path, wide) ? 0 : ERROR_INVALID_NAME;
}

// What the system makes of a path once absolute: a relative one is limited by its
// absolute length, which the current folder may carry past what the plain form takes.
OsError AbsolutePath(const std::u16string& path, std::u16string* absolute) {
  const DWORD needed = ::GetFullPathNameW(SystemText(path), 0, nullptr, nullptr);
  if (needed == 0) return LastError();
  absolute->assign(needed, u'\0');
  const DWORD length = ::GetFullPathNameW(SystemText(path), needed,
                                          reinterpret_cast<wchar_t*>(absolute->data()), nullptr);
  if (length == 0 || length >= needed) {
    const OsError error = LastError();
    return error != 0 ? error : ERROR_BAD_PATHNAME;
  }
  absolute->resize(length);
  return 0;
}

// A typed path as the system is handed it: as it stands, or in the extended form when it
// is too long for the plain one; never cut short.
OsError SystemPath(const std::u16string& typed, std::u16string* wide) {
  *wide = typed;
  if (typed.empty() || IsExtendedOrDevicePath(typed)) return 0;
  std::u16string absolute;
  if (const OsError error = AbsolutePath(typed, &absolute)) return error;
  *wide = PathForSystemCalls(typed, absolute);
  return 0;
}

OsError WidePath(const std::string& path, std::u16string* wide) {
  std::u16string typed;
  if (const OsError error = TypedWidePath(path, &typed)) return error;
  return SystemPath(typed, wide);
}

FileAttributes AttributesOf(DWORD found) {
  FileAttributes attributes;
  attributes.is_directory = (found & FILE_ATTRIBUTE_DIRECTORY) != 0;
  attributes.is_link = (found & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return attributes;
}

// The path the system gives for what `handle` reaches, every link followed, in the
// extended form: with its drive letter or share, else with its volume's GUID name (a
// volume mounted in a folder only).
OsError FinalPathOf(HANDLE handle, std::u16string* path) {
  for (const DWORD volume_name : {DWORD{VOLUME_NAME_DOS}, DWORD{VOLUME_NAME_GUID}}) {
    DWORD size = MAX_PATH;
    for (;;) {
      path->assign(size, u'\0');
      const DWORD length = ::GetFinalPathNameByHandleW(
          handle, reinterpret_cast<wchar_t*>(path->data()), size,
          FILE_NAME_NORMALIZED | volume_name);
      if (length == 0) break;
      if (length < size) {
        path->resize(length);
        return 0;
      }
      size = length;  // the room it needs, its terminating zero included
    }
    if (::GetLastError() != ERROR_PATH_NOT_FOUND) break;
  }
  const OsError error = LastError();
  return error != 0 ? error : ERROR_PATH_NOT_FOUND;
}

// The folder where the link at `link` (a path as the system is handed it) really lies: its
// folder, opened with every link on the way followed, as the system names what it opened.
OsError RealFolderOf(const std::u16string& link, std::u16string* folder) {
  const std::u16string_view link_folder = FolderOfPath(link);
  const std::u16string path(link_folder.empty() ? u"." : link_folder);
  // No access asked: only the name of what is opened, whoever holds it.
  const HANDLE opened = ::CreateFileW(
      SystemText(path),
      /*dwDesiredAccess=*/0,
      /*dwShareMode=*/FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      /*lpSecurityAttributes=*/nullptr,
      /*dwCreationDisposition=*/OPEN_EXISTING,
      /*dwFlagsAndAttributes=*/FILE_FLAG_BACKUP_SEMANTICS,
      /*hTemplateFile=*/nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastError();
  const OsError error = FinalPathOf(opened, folder);
  ::CloseHandle(opened);
  return error;
}

// Room for the largest reparse data the system stores.
constexpr std::size_t kReparseBufferSize = 16384;

// --- 2. Reading past the cache -----------------------------------------------------------

// Reads up to `count` bytes at `offset`; a disk file gives fewer only at its end, where an
// unbuffered handle could not read on from the unaligned position the short read left.
OsError ReadAt(HANDLE file, std::int64_t offset, char* buffer, std::int32_t count,
               std::int32_t* count_read) {
  while (*count_read < count) {
    OVERLAPPED at{};
    const std::int64_t position = offset + *count_read;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const auto wanted = static_cast<DWORD>(count - *count_read);
    DWORD got = 0;
    if (!::ReadFile(file, buffer + *count_read, wanted, &got, &at)) {
      const OsError error = LastError();
      return error == ERROR_HANDLE_EOF ? 0 : error;
    }
    *count_read += static_cast<std::int32_t>(got);
    if (got < wanted) break;
  }
  return 0;
}

// The same through a handle opened without buffering: whole pages, into pages of its own.
OsError ReadAlignedAt(HANDLE direct, std::int64_t offset, char* buffer, std::int32_t count,
                      std::int32_t* count_read) {
  constexpr std::int64_t kPage = 4096;
  const std::int64_t first = offset / kPage * kPage;
  const std::int64_t last = (offset + count + kPage - 1) / kPage * kPage;
  const auto span = static_cast<std::int32_t>(last - first);
  void* pages = ::VirtualAlloc(nullptr, static_cast<SIZE_T>(span), MEM_COMMIT | MEM_RESERVE,
                               PAGE_READWRITE);
  if (pages == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  std::int32_t got = 0;
  const OsError error = ReadAt(direct, first, static_cast<char*>(pages), span, &got);
  if (error == 0) {
    const auto skip = static_cast<std::int32_t>(offset - first);
    *count_read = std::clamp(got - skip, 0, count);
    std::copy_n(static_cast<const char*>(pages) + skip, *count_read, buffer);
  }
  ::VirtualFree(pages, 0, MEM_RELEASE);
  return error;
}

// --- 3. Disks and volumes ----------------------------------------------------------------

// True when the handle answers a request that only a disk, a partition or a volume takes:
// its length or its geometry. A file on a file system takes neither.
bool AnswersDiskRequests(HANDLE handle) {
  for (const DWORD request : {DWORD{IOCTL_DISK_GET_LENGTH_INFO},
                              DWORD{IOCTL_DISK_GET_DRIVE_GEOMETRY}}) {
    union {
      GET_LENGTH_INFORMATION length;
      DISK_GEOMETRY geometry;
    } answer;
    DWORD returned = 0;
    if (::DeviceIoControl(handle, request,
                          /*lpInBuffer=*/nullptr, /*nInBufferSize=*/0,
                          /*lpOutBuffer=*/&answer, /*nOutBufferSize=*/sizeof answer,
                          /*lpBytesReturned=*/&returned, /*lpOverlapped=*/nullptr)) {
      return true;
    }
  }
  return false;
}

// True when the handle lies on a storage device (a disk, a disc, a virtual disk) and no
// file system holds it as one of its files: it has no file index to give. A file on a
// local disk lies on the disk's device too, but its file system gives its index.
bool IsStorageDeviceItself(HANDLE handle) {
  IO_STATUS_BLOCK status{};
  FILE_FS_DEVICE_INFORMATION device{};
  if (::NtQueryVolumeInformationFile(handle, &status, &device, sizeof device,
                                     FileFsDeviceInformation) != 0) {
    return false;
  }
  switch (device.DeviceType) {
    case FILE_DEVICE_DISK:
    case FILE_DEVICE_CD_ROM:
    case FILE_DEVICE_DVD:
    case FILE_DEVICE_MASS_STORAGE:
    case FILE_DEVICE_VIRTUAL_DISK:
      break;
    default:
      return false;
  }
  BY_HANDLE_FILE_INFORMATION information;
  return !::GetFileInformationByHandle(handle, &information);
}

// True when the handle reaches a whole disk, a partition or a volume, whatever name opened
// it. Windows answers the disk requests on such a handle; Wine, which opens a drive's
// device as the Unix file or block device it is mapped to, answers them on none of those
// but tells a block device by its device type. (A drive mapped to a plain file is a file
// to Wine in every answer: only its name tells it.) Needs no right on the handle beyond
// what opening it gave; a request that needs more fails and the next one decides.
bool IsDiskOrVolume(HANDLE handle) {
  return AnswersDiskRequests(handle) || IsStorageDeviceItself(handle);
}

// --- 4. Memory ---------------------------------------------------------------------------

// A process's commit charge: the private memory committed for it, what a job's limits count.
std::optional<std::uint64_t> CommitOf(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!::K32GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                 sizeof counters)) {
    return std::nullopt;
  }
  return counters.PrivateUsage;
}

// The commit charge of every process in this process's job added up; nothing when the
// list of them or one of their figures cannot be had.
std::optional<std::uint64_t> CommitOfJob() {
  std::vector<ULONG_PTR> list(64);
  for (;;) {
    auto* ids = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(list.data());
    const DWORD size = static_cast<DWORD>(list.size() * sizeof(ULONG_PTR));
    if (::QueryInformationJobObject(nullptr, JobObjectBasicProcessIdList, ids, size, nullptr)) {
      break;
    }
    // Two counts come before the ids; a job that grew between two looks is asked again.
    if (::GetLastError() != ERROR_MORE_DATA || ids->NumberOfAssignedProcesses + 2 <= list.size()) {
      return std::nullopt;
    }
    list.resize(ids->NumberOfAssignedProcesses + 2 + 16);
  }
  const auto* ids = reinterpret_cast<const JOBOBJECT_BASIC_PROCESS_ID_LIST*>(list.data());
  std::uint64_t total = 0;
  for (DWORD i = 0; i < ids->NumberOfProcessIdsInList; ++i) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION,
                                         /*bInheritHandle=*/FALSE,
                                         static_cast<DWORD>(ids->ProcessIdList[i]));
    if (process == nullptr) return std::nullopt;
    const std::optional<std::uint64_t> commit = CommitOf(process);
    ::CloseHandle(process);
    if (!commit) return std::nullopt;
    total += *commit;
  }
  return total;
}

// --- 5. The console's text ---------------------------------------------------------------

// Writes UTF-16 units to a console, all of them or up to a failure.
OsError WriteConsoleUnits(HANDLE console, std::u16string_view units) {
  while (!units.empty()) {
    DWORD written = 0;
    if (!::WriteConsoleW(console, units.data(), static_cast<DWORD>(units.size()), &written,
                         /*lpReserved=*/nullptr)) {
      return LastError();
    }
    if (written == 0) return ERROR_WRITE_FAULT;
    units.remove_prefix(written);
  }
  return 0;
}

// Writes WTF-8 text to a console, in the console's wide characters. ASCII (the status
// line) goes through a buffer on the stack; other text takes memory for its conversion,
// and memory that runs out costs the text.
OsError WriteConsoleText(HANDLE console, std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
  if (ascii) {
    char16_t units[256];
    while (!text.empty()) {
      const std::size_t count = std::min(text.size(), std::size(units));
      std::copy_n(text.begin(), count, units);
      if (const OsError error = WriteConsoleUnits(console, {units, count})) return error;
      text.remove_prefix(count);
    }
    return 0;
  }
  try {
    std::u16string wide;
    if (!Utf16FromWtf8(text, &wide)) return ERROR_NO_UNICODE_TRANSLATION;
    return WriteConsoleUnits(console, wide);
  } catch (...) {
    return 0;
  }
}

// --- 6. Processor faults -----------------------------------------------------------------

FaultHandler fault_handler = nullptr;
FaultReport pending_fault;
// A stack of its own for reporting a stack overflow, where the thread's own stack has no
// room left to raise a failure.
void* overflow_fiber = nullptr;
constexpr SIZE_T kOverflowStackSize = 256 * 1024;

bool FaultOfException(DWORD code, ProcessorFault* fault) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
      *fault = ProcessorFault::kAccessViolation;
      return true;
    case EXCEPTION_DATATYPE_MISALIGNMENT: *fault = ProcessorFault::kBusError; return true;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      *fault = ProcessorFault::kIllegalInstruction;
      return true;
    case EXCEPTION_PRIV_INSTRUCTION: *fault = ProcessorFault::kPrivilegedInstruction; return true;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: *fault = ProcessorFault::kIntegerDivideByZero; return true;
    case EXCEPTION_INT_OVERFLOW: *fault = ProcessorFault::kIntegerOverflow; return true;
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: *fault = ProcessorFault::kFloatDivideByZero; return true;
    case EXCEPTION_FLT_OVERFLOW: *fault = ProcessorFault::kFloatOverflow; return true;
    case EXCEPTION_FLT_UNDERFLOW: *fault = ProcessorFault::kFloatUnderflow; return true;
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_STACK_CHECK:
      *fault = ProcessorFault::kFloatInvalid;
      return true;
    case EXCEPTION_STACK_OVERFLOW: *fault = ProcessorFault::kStackOverflow; return true;
    default: return false;
  }
}

std::uintptr_t OwnImageSize() {
  const auto base = reinterpret_cast<std::uintptr_t>(&__ImageBase);
  const std::uintptr_t headers_at = base + static_cast<std::uintptr_t>(__ImageBase.e_lfanew);
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(headers_at)->OptionalHeader.SizeOfImage;
}

bool IsInOwnImage(std::uintptr_t address) {
  const auto base = reinterpret_cast<std::uintptr_t>(&__ImageBase);
  return address >= base && address - base < OwnImageSize();
}

// The instruction and stack pointers of a thread's saved registers.
#if defined(__x86_64__)
DWORD64& InstructionPointer(CONTEXT& context) { return context.Rip; }
DWORD64& StackPointer(CONTEXT& context) { return context.Rsp; }
#elif defined(__i386__)
DWORD& InstructionPointer(CONTEXT& context) { return context.Eip; }
DWORD& StackPointer(CONTEXT& context) { return context.Esp; }
#else
#error "the processor-fault handler does not know this processor's saved registers"
#endif

}  // namespace
}  // namespace tolvane

// Where a faulting thread goes on: called, in effect, by the faulting instruction, so
// that the failure is raised by ordinary code and unwinds from the faulting frame like
// any other.
extern "C" [[noreturn]] void tolvane_raise_pending_fault() {
  tolvane::fault_handler(tolvane::pending_fault);
  __builtin_unreachable();
}

// A frame that stands for a call from the faulting instruction: its caller's stack pointer
// is the faulting one, whatever the alignment there, so the unwinder walks on into the
// faulting frame. It keeps the frame in the frame pointer and aligns the stack for the
// call. The 64-bit build unwinds by the system's table of unwind codes (.seh_ directives);
// the 32-bit one has no such table and unwinds by DWARF frame information (.cfi_
// directives), where C names carry a leading underscore.
#if defined(__x86_64__)
asm(R"(
  .text
  .def tolvane_fault_trampoline; .scl 3; .type 32; .endef
  .seh_proc tolvane_fault_trampoline
tolvane_fault_trampoline:
  pushq %rbp
  .seh_pushreg %rbp
  movq %rsp, %rbp
  .seh_setframe %rbp, 0
  .seh_endprologue
  andq $-16, %rsp
  subq $32, %rsp
  call tolvane_raise_pending_fault
  int3
  .seh_endproc
)");
#elif defined(__i386__)
asm(R"(
  .text
  .def _tolvane_fault_trampoline; .scl 3; .type 32; .endef
_tolvane_fault_trampoline:
  .cfi_startproc
  pushl %ebp
  .cfi_def_cfa_offset 8
  .cfi_offset %ebp, -8
  movl %esp, %ebp
  .cfi_def_cfa_register %ebp
  andl $-16, %esp
  call _tolvane_raise_pending_fault
  int3
  .cfi_endproc
)");
#endif
extern "C" void tolvane_fault_trampoline();

namespace tolvane {
namespace {

// Runs on the overflow fiber: the report is written from there and the program ends.
void CALLBACK ReportOverflowOnFreshStack(void*) { fault_handler(pending_fault); }

// A C++ failure cannot be thrown from inside the system's exception dispatch. Instead the
// faulting thread is sent on to the trampoline, as if the faulting instruction had called
// it, and the failure is raised from there. The return address is one byte into the
// faulting instruction, where the unwinder, which looks one byte back from a return
// address, finds that instruction itself: both its handler and the failure's trace start
// there. Only faults in the program's own code are taken; the system's own code keeps its
// handlers.
LONG CALLBACK OnFaultException(EXCEPTION_POINTERS* info) {
  ProcessorFault fault;
  if (!FaultOfException(info->ExceptionRecord->ExceptionCode, &fault)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  auto& instruction = InstructionPointer(*info->ContextRecord);
  auto& stack = StackPointer(*info->ContextRecord);
  using Register = std::remove_reference_t<decltype(instruction)>;
  if (!IsInOwnImage(instruction)) return EXCEPTION_CONTINUE_SEARCH;
  pending_fault.fault = fault;
  pending_fault.address = static_cast<std::uintptr_t>(instruction);
  pending_fault.can_unwind = fault != ProcessorFault::kStackOverflow;
  if (!pending_fault.can_unwind) {
    if (overflow_fiber != nullptr) ::SwitchToFiber(overflow_fiber);
    return EXCEPTION_CONTINUE_SEARCH;
  }
  stack -= sizeof(Register);
  *reinterpret_cast<Register*>(stack) = instruction + 1;
  instruction = reinterpret_cast<Register>(&tolvane_fault_trampoline);
  return EXCEPTION_CONTINUE_EXECUTION;
}

// --- 7. Threads --------------------------------------------------------------------------

// A thread that calls a function at a steady interval until it is told to stop: it waits
// on an event that a stop sets, so that a stop wakes it at once.
class Win32Ticker {
 public:
  bool Start(std::uint32_t interval_ms, void (*tick)(void*), void* context);
  void Stop();

 private:
  static DWORD WINAPI Run(void* self);

  HANDLE thread_ = nullptr;
  HANDLE stop_ = nullptr;
  std::uint32_t interval_ms_ = 0;
  void (*tick_)(void*) = nullptr;
  void* context_ = nullptr;
};

bool Win32Ticker::Start(std::uint32_t interval_ms, void (*tick)(void*), void* context) {
  if (thread_ != nullptr) return false;
  stop_ = ::CreateEventW(/*lpEventAttributes=*/nullptr, /*bManualReset=*/TRUE,
                         /*bInitialState=*/FALSE, /*lpName=*/nullptr);
  if (stop_ == nullptr) return false;
  interval_ms_ = interval_ms;
  tick_ = tick;
  context_ = context;
  thread_ = ::CreateThread(/*lpThreadAttributes=*/nullptr, /*dwStackSize=*/0,
                           /*lpStartAddress=*/&Win32Ticker::Run, /*lpParameter=*/this,
                           /*dwCreationFlags=*/0, /*lpThreadId=*/nullptr);
  if (thread_ == nullptr) {
    ::CloseHandle(stop_);
    stop_ = nullptr;
    return false;
  }
  return true;
}

void Win32Ticker::Stop() {
  if (thread_ == nullptr) return;
  ::SetEvent(stop_);
  // A tick that does not end within the bound is left to end with the process, and keeps
  // its event.
  const bool ended = ::WaitForSingleObject(thread_, 1000) == WAIT_OBJECT_0;
  ::CloseHandle(thread_);
  if (ended) ::CloseHandle(stop_);
  thread_ = nullptr;
  stop_ = nullptr;
}

// The thread that alone writes to the console (see rt/console_mailbox.h): WriteConsoleW
// waits for as long as the console is frozen (a selection in it, the Pause key), and the
// program's threads must not. Started with the first text for it; where no thread can be
// had, the text is written at once, as the caller's own write.
class Win32ConsoleWriter {
 public:
  OsError Post(HANDLE console, std::string_view text);
  bool WaitUntilWritten(std::uint32_t timeout_ms);

 private:
  static DWORD WINAPI Run(void* self);

  std::mutex start_mutex_;
  bool started_ = false;
  bool running_ = false;
  HANDLE console_ = nullptr;
  // Never destroyed: the writer may still wait on it, or write from its batch, when the
  // process ends.
  alignas(ConsoleMailbox) unsigned char mailbox_storage_[sizeof(ConsoleMailbox)];
  ConsoleMailbox& mailbox_ = *new (mailbox_storage_) ConsoleMailbox;
  ConsoleMailbox::Batch batch_{};
};

OsError Win32ConsoleWriter::Post(HANDLE console, std::string_view text) {
  {
    const std::lock_guard<std::mutex> lock(start_mutex_);
    if (!started_) {
      started_ = true;
      console_ = console;
      const HANDLE thread = ::CreateThread(
          /*lpThreadAttributes=*/nullptr, /*dwStackSize=*/0,
          /*lpStartAddress=*/&Win32ConsoleWriter::Run, /*lpParameter=*/this,
          /*dwCreationFlags=*/0, /*lpThreadId=*/nullptr);
      running_ = thread != nullptr;
      if (running_) ::CloseHandle(thread);
    }
  }
  return running_ ? mailbox_.Post(text) : WriteConsoleText(console, text);
}

bool Win32ConsoleWriter::WaitUntilWritten(std::uint32_t timeout_ms) {
  return !running_ || mailbox_.WaitUntilWritten(std::chrono::milliseconds(timeout_ms));
}

DWORD WINAPI Win32ConsoleWriter::Run(void* self) {
  Win32ConsoleWriter& writer = *static_cast<Win32ConsoleWriter*>(self);
  while (const std::size_t size = writer.mailbox_.Take(writer.batch_)) {
    writer.mailbox_.Written(WriteConsoleText(writer.console_, {writer.batch_.data(), size}));
  }
  return 0;
}

DWORD WINAPI Win32Ticker::Run(void* self) {
  Win32Ticker& ticker = *static_cast<Win32Ticker*>(self);
  while (::WaitForSingleObject(ticker.stop_, ticker.interval_ms_) == WAIT_TIMEOUT) {
    ticker.tick_(ticker.context_);
  }
  return 0;
}

// What Ctrl+C or Ctrl+Break erases: the columns of the status line on the console. The
// system calls the handler on a thread of its own; the erase goes the way of every console
// write, and is waited for a moment only, so that a frozen console cannot keep the
// interruption from ending the process.
std::atomic<HANDLE> interrupt_console{nullptr};
std::atomic<std::size_t> interrupt_columns{0};
Win32ConsoleWriter* interrupt_writer = nullptr;

BOOL WINAPI OnConsoleInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  const std::size_t columns = std::min<std::size_t>(interrupt_columns.load(), 256);
  if (columns > 0 && interrupt_writer != nullptr) {
    char text[258];
    text[0] = '\r';
    std::fill_n(text + 1, columns, ' ');
    text[columns + 1] = '\r';
    if (interrupt_writer->Post(interrupt_console.load(), {text, columns + 2}) == 0) {
      interrupt_writer->WaitUntilWritten(200);
    }
  }
  return FALSE;  // the next handler, the system's, ends the process as it always did
}

// --- 8. The platform ---------------------------------------------------------------------

class Win32Platform final : public Platform {
 public:
  // Keeps failing drives from stopping the process with a box, and makes the user's
  // default locale the thread's locale, the one the separators are read from.
  void PrepareProcess() override;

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
  bool GetConsoleMode(Handle handle) override;
  std::uint16_t GetConsoleOutputCP() override;
  std::uint16_t GetACP() override;
  std::uint16_t ConsoleTextCodePage() override;
  const char* TranslateText(const char* english) override;
  OsError WriteToConsole(Handle handle, std::string_view text, std::int32_t* written) override;
  bool MultiByteToWideChar(std::uint16_t code_page, std::uint32_t flags, std::string_view text,
                           std::u16string* wide) override;
  bool WideCharToMultiByte(std::uint16_t code_page, std::u16string_view wide,
                           std::string* text) override;

  int GetLocaleInfo(LocaleItem item, char* buffer, int size) override;

  void InstallFaultHandler(FaultHandler handler) override;
  std::uintptr_t ImageBase() override;
  [[noreturn]] void ExitProcess(int status) override;
  std::uintptr_t ImageEnd() override;

  std::uint64_t AvailableMemory() override;
  bool IsHeldInMemory(Handle) override { return false; }

  std::uint64_t MonotonicMilliseconds() override;

  bool GetEnvironmentVariable(const std::string& name, std::string* value) override;
  int GetConsoleColumns(Handle handle) override;
  OsError WriteConsole(Handle handle, std::string_view text) override;
  void EraseOnInterrupt(Handle handle, std::size_t columns) override;
  bool WaitForConsole(std::uint32_t timeout_ms) override;
  std::string GetErrorText(OsError error) override;
  bool StartTicker(std::uint32_t interval_ms, void (*tick)(void* context),
                   void* context) override;
  void StopTicker() override;

 private:
  bool japanese_ = false;
  Win32Ticker ticker_;
  Win32ConsoleWriter console_writer_;
};

}  // namespace

// --- 9. The process and the catalogs -----------------------------------------------------

void Win32Platform::PrepareProcess() {
  // A drive whose medium is gone must fail the call that reaches it, so that the error
  // line and the report follow; otherwise the system may stop an unattended copy with a
  // "no disk" box until someone clicks it. The flags the parent set are kept.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS);
  ::SetThreadLocale(::GetUserDefaultLCID());
  japanese_ = PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE;
}

// The words come from the catalog compiled into the program, by the user's UI language.
const char* Win32Platform::TranslateText(const char* english) {
  const char* japanese = japanese_ ? JapaneseText(english) : nullptr;
  return japanese != nullptr ? japanese : english;
}

// --- 10. Files ---------------------------------------------------------------------------

OsError Win32Platform::OpenFile(const std::string& path, FileAccess access,
                                Disposition disposition, Handle* handle) {
  std::u16string wide;
  if (const OsError error = WidePath(path, &wide)) return error;
  // A disk, partition or volume as destination: its size would be its capacity, never what
  // was copied onto it. Refused by its name before it is opened at all, and by what the
  // handle reaches after the open, for the names of it that are not known here.
  if (access == FileAccess::kReadWrite && NamesDiskOrVolume(wide)) return ERROR_ACCESS_DENIED;
  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof inheritable;
  inheritable.lpSecurityDescriptor = nullptr;
  inheritable.bInheritHandle = TRUE;
  const HANDLE file = ::CreateFileW(
      SystemText(wide),
      /*dwDesiredAccess=*/access == FileAccess::kRead ? GENERIC_READ
                                                       : GENERIC_READ | GENERIC_WRITE,
      /*dwShareMode=*/FILE_SHARE_READ,
      /*lpSecurityAttributes=*/&inheritable,
      // OPEN_ALWAYS, not CREATE_ALWAYS: a destination that appears between the existence
      // test and this open is extended from its own size, never emptied.
      /*dwCreationDisposition=*/disposition == Disposition::kOpenExisting ? OPEN_EXISTING
                                                                          : OPEN_ALWAYS,
      /*dwFlagsAndAttributes=*/FILE_ATTRIBUTE_NORMAL,
      /*hTemplateFile=*/nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) {
    const OsError error = LastError();
    return error != 0 ? error : ERROR_INVALID_HANDLE;
  }
  if (access == FileAccess::kReadWrite && IsDiskOrVolume(file)) {
    ::CloseHandle(file);
    return ERROR_ACCESS_DENIED;
  }
  *handle = reinterpret_cast<Handle>(file);
  return 0;
}

OsError Win32Platform::ReadFile(Handle handle, void* buffer, std::int32_t count,
                                std::int32_t* count_read) {
  DWORD read = 0;
  const BOOL ok = ::ReadFile(ToWin32(handle), buffer, static_cast<DWORD>(count), &read,
                             /*lpOverlapped=*/nullptr);
  const OsError error = ok ? 0 : LastError();
  *count_read = static_cast<std::int32_t>(read);
  return error;
}

OsError Win32Platform::WriteFile(Handle handle, const void* bytes, std::int32_t count,
                                 std::int32_t* count_written) {
  DWORD written = 0;
  const BOOL ok = ::WriteFile(ToWin32(handle), bytes, static_cast<DWORD>(count), &written,
                              /*lpOverlapped=*/nullptr);
  const OsError error = ok ? 0 : LastError();
  *count_written = static_cast<std::int32_t>(written);
  return error;
}

OsError Win32Platform::SetFilePointer(Handle handle, std::int64_t distance, SeekOrigin origin,
                                      std::int64_t* position) {
  const DWORD method = origin == SeekOrigin::kBegin     ? FILE_BEGIN
                       : origin == SeekOrigin::kCurrent ? FILE_CURRENT
                                                        : FILE_END;
  LONG high = static_cast<LONG>(distance >> 32);
  // All 32 bits set is also the low part of a valid position, so only the error number
  // tells a failure; it is cleared first so that an older one cannot stand in for it.
  ::SetLastError(0);
  const DWORD low = ::SetFilePointer(ToWin32(handle), static_cast<LONG>(distance), &high, method);
  if (low == INVALID_SET_FILE_POINTER) {
    if (const OsError error = LastError()) return error;
  }
  *position = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(static_cast<DWORD>(high)) << 32 | low);
  return 0;
}

OsError Win32Platform::CloseHandle(Handle handle) {
  if (!::CloseHandle(ToWin32(handle))) return LastError();
  return 0;
}

// Only a disk file holds data that a write-through can put on a device; a console, a pipe
// or a character device is left alone (a handle whose type cannot be read gives that
// failure). On a disk file every answer is handed back as it is, ERROR_INVALID_FUNCTION
// too: a file system or redirector need not take the request, and one that does not has
// confirmed nothing, whatever it keeps in a cache of its own or the device in its own.
//
// ERROR_NOT_SUPPORTED says the same as ERROR_INVALID_FUNCTION (a redirector answers so; so
// does Wine for a file system that answers EOPNOTSUPP) and is handed back as it: taken for
// a failure, it would cut a fresh destination back to 0 on every run.
OsError Win32Platform::FlushFileBuffers(Handle handle) {
  const HANDLE system_handle = ToWin32(handle);
  ::SetLastError(NO_ERROR);
  if (::GetFileType(system_handle) != FILE_TYPE_DISK) return LastError();
  if (!::FlushFileBuffers(system_handle)) {
    const OsError error = LastError();
    return error == ERROR_NOT_SUPPORTED ? ERROR_INVALID_FUNCTION : error;
  }
  return 0;
}

// Windows has no request to forget part of a file's cache: a second handle on the same file
// (reopened from the first, so no name can lead elsewhere), opened without buffering, reads
// what the device holds. Such reads must start and end on the device's sectors and land in
// memory aligned to them: the range is widened to whole pages, a multiple of every usual
// sector size, and read into pages of its own. Where the system refuses the handle or such a
// read (a file system or redirector that cannot read around its cache, a sector larger than
// a page), the bytes are read through the cache; a device that fails the read fails it.
OsError Win32Platform::ReadFromDevice(Handle handle, std::int64_t offset, void* buffer,
                                      std::int32_t count, std::int32_t* count_read) {
  *count_read = 0;
  const HANDLE file = ToWin32(handle);
  const HANDLE direct = ::ReOpenFile(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     FILE_FLAG_NO_BUFFERING);
  if (direct != INVALID_HANDLE_VALUE) {
    const OsError error = ReadAlignedAt(direct, offset, static_cast<char*>(buffer), count,
                                        count_read);
    ::CloseHandle(direct);
    if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
        error != ERROR_INVALID_FUNCTION) {
      return error;
    }
    *count_read = 0;
  }
  return ReadAt(file, offset, static_cast<char*>(buffer), count, count_read);
}

// Windows has no request to start writing part of a file: its cache manager writes dirty
// pages behind on its own, and FlushFileBuffers waits for the rest.
OsError Win32Platform::StartWriteBack(Handle, std::int64_t, std::int64_t) { return 0; }

// Nor one to read part of a file into the cache ahead: its cache manager reads ahead of
// sequential reads on its own.
OsError Win32Platform::StartReadAhead(Handle, std::int64_t, std::int64_t) { return 0; }

// The system sets the end where the file's position is: the position goes there and back,
// so that the handle's position stays where it was, as it does on Linux.
OsError Win32Platform::SetEndOfFile(Handle handle, std::int64_t size) {
  const HANDLE system_handle = ToWin32(handle);
  LARGE_INTEGER position;
  LARGE_INTEGER end;
  end.QuadPart = size;
  if (!::SetFilePointerEx(system_handle, LARGE_INTEGER{}, &position, FILE_CURRENT) ||
      !::SetFilePointerEx(system_handle, end, /*lpNewFilePointer=*/nullptr, FILE_BEGIN)) {
    return LastError();
  }
  OsError error = ::SetEndOfFile(system_handle) ? 0 : LastError();
  if (!::SetFilePointerEx(system_handle, position, /*lpNewFilePointer=*/nullptr, FILE_BEGIN) &&
      error == 0) {
    error = LastError();
  }
  return error;
}

namespace {

// The volume's serial number and the file's number on it: the 128-bit one where the system
// gives it (FileIdInfo: ReFS numbers its files so, and its 64-bit index need not be
// unique), else the 64-bit index.
void ReadFileNumber(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& information,
                    FileIdentity* identity) {
  FILE_ID_INFO id{};
  if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    static_assert(sizeof id.FileId.Identifier == 2 * sizeof identity->index);
    identity->volume = id.VolumeSerialNumber;
    std::memcpy(&identity->index, id.FileId.Identifier, sizeof identity->index);
    std::memcpy(&identity->index_high, id.FileId.Identifier + sizeof identity->index,
                sizeof identity->index_high);
    return;
  }
  identity->volume = information.dwVolumeSerialNumber;
  identity->index = static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 |
                    information.nFileIndexLow;
}

}  // namespace

// A disk file's size is its length; a disk or volume opened as one, a console or a pipe is
// measured by positioning.
bool Win32Platform::SizeIsItsLength(Handle handle) {
  const HANDLE system_handle = ToWin32(handle);
  return ::GetFileType(system_handle) == FILE_TYPE_DISK && !IsDiskOrVolume(system_handle);
}

OsError Win32Platform::GetFileSize(Handle handle, std::int64_t* size) {
  LARGE_INTEGER found;
  if (!::GetFileSizeEx(ToWin32(handle), &found)) return LastError();
  *size = found.QuadPart;
  return 0;
}

// A disk file is told by its volume's serial number and its number on that volume, or by
// the path the system gives for it where either is 0 (unknown: some redirectors, and Wine
// for a drive mapped to a folder, give 0); a whole disk, partition or volume is a device;
// any other type of handle (a console, a pipe, a character device) is no file to compare.
OsError Win32Platform::GetHandleIdentity(Handle handle, FileIdentity* identity) {
  const HANDLE system_handle = ToWin32(handle);
  ::SetLastError(NO_ERROR);
  *identity = FileIdentity{};
  if (::GetFileType(system_handle) != FILE_TYPE_DISK) return LastError();
  if (IsDiskOrVolume(system_handle)) {
    identity->kind = FileKind::kDevice;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(system_handle, &information)) return LastError();
  const bool is_directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  identity->kind = is_directory ? FileKind::kOther : FileKind::kRegularFile;
  ReadFileNumber(system_handle, information, identity);
  if (identity->volume == 0 || (identity->index == 0 && identity->index_high == 0)) {
    std::u16string location;
    if (FinalPathOf(system_handle, &location) == 0) identity->location = Wtf8FromUtf16(location);
  }
  // A file deleted while open keeps its data until the last handle closes, then goes.
  FILE_STANDARD_INFO standard{};
  const bool delete_pending =
      ::GetFileInformationByHandleEx(system_handle, FileStandardInfo, &standard,
                                     sizeof standard) &&
      standard.DeletePending;
  identity->nameless = !is_directory && (information.nNumberOfLinks == 0 || delete_pending);
  return 0;
}

OsError Win32Platform::GetFileIdentity(const std::string& path, FileIdentity* identity) {
  std::u16string wide;
  if (const OsError error = WidePath(path, &wide)) return error;
  // No access asked: the attributes alone, whoever holds the file and however it is shared.
  const HANDLE file = ::CreateFileW(
      SystemText(wide),
      /*dwDesiredAccess=*/0,
      /*dwShareMode=*/FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      /*lpSecurityAttributes=*/nullptr,
      /*dwCreationDisposition=*/OPEN_EXISTING,
      /*dwFlagsAndAttributes=*/FILE_FLAG_BACKUP_SEMANTICS,
      /*hTemplateFile=*/nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  const OsError error = GetHandleIdentity(reinterpret_cast<Handle>(file), identity);
  ::CloseHandle(file);
  return error;
}

// --- 11. The existence test's queries ----------------------------------------------------

OsError Win32Platform::GetFileAttributes(const std::string& path, FileAttributes* attributes) {
  std::u16string wide;
  if (const OsError error = WidePath(path, &wide)) return error;
  const DWORD found = ::GetFileAttributesW(SystemText(wide));
  if (found == INVALID_FILE_ATTRIBUTES) return LastError();
  *attributes = AttributesOf(found);
  return 0;
}

// A name too long, a loop of links or a share that has gone leave the decision to the
// directory listing here.
std::span<const OsError> Win32Platform::MoreAbsentEntryErrors() { return {}; }

OsError Win32Platform::FindDirectoryEntry(const std::string& path, FileAttributes* attributes) {
  std::u16string wide;
  if (const OsError error = WidePath(path, &wide)) return error;
  // The look-up is by exact name: a wildcard would make the search match other names.
  if (NamesAPattern(wide)) return ERROR_INVALID_NAME;
  WIN32_FIND_DATAW entry;
  const HANDLE find = ::FindFirstFileExW(SystemText(wide),
                                         /*fInfoLevelId=*/FindExInfoStandard,
                                         /*lpFindFileData=*/&entry,
                                         /*fSearchOp=*/FindExSearchNameMatch,
                                         /*lpSearchFilter=*/nullptr,
                                         /*dwAdditionalFlags=*/0);
  if (find == INVALID_HANDLE_VALUE) return LastError();
  ::FindClose(find);
  *attributes = AttributesOf(entry.dwFileAttributes);
  return 0;
}

OsError Win32Platform::ReadLinkTarget(const std::string& path, bool* names_target,
                                      std::string* target) {
  std::u16string wide;
  if (const OsError error = WidePath(path, &wide)) return error;
  // The link itself, not its target, asking only to read its extended attributes.
  const HANDLE link = ::CreateFileW(
      SystemText(wide),
      /*dwDesiredAccess=*/FILE_READ_EA,
      /*dwShareMode=*/FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      /*lpSecurityAttributes=*/nullptr,
      /*dwCreationDisposition=*/OPEN_EXISTING,
      /*dwFlagsAndAttributes=*/FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
      /*hTemplateFile=*/nullptr);
  if (link == INVALID_HANDLE_VALUE) return LastError();
  std::vector<unsigned char> data(kReparseBufferSize);
  DWORD returned = 0;
  const BOOL ok = ::DeviceIoControl(link, FSCTL_GET_REPARSE_POINT,
                                    /*lpInBuffer=*/nullptr, /*nInBufferSize=*/0,
                                    /*lpOutBuffer=*/data.data(),
                                    /*nOutBufferSize=*/static_cast<DWORD>(data.size()),
                                    /*lpBytesReturned=*/&returned, /*lpOverlapped=*/nullptr);
  const OsError error = ok ? 0 : LastError();
  ::CloseHandle(link);
  if (error != 0) return error;
  data.resize(returned);
  return LinkTargetFromReparseData(
      data, [&wide](std::u16string* folder) { return RealFolderOf(wide, folder); },
      names_target, target);
}

// --- 12. Standard handles, code pages and text -------------------------------------------

Handle Win32Platform::GetStdHandle(StdStream stream) {
  switch (stream) {
    case StdStream::kInput: return reinterpret_cast<Handle>(::GetStdHandle(STD_INPUT_HANDLE));
    case StdStream::kOutput: return reinterpret_cast<Handle>(::GetStdHandle(STD_OUTPUT_HANDLE));
    case StdStream::kError: return reinterpret_cast<Handle>(::GetStdHandle(STD_ERROR_HANDLE));
  }
  return kInvalidHandle;
}

bool Win32Platform::GetConsoleMode(Handle handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(ToWin32(handle), &mode) != 0;
}

// 0 when the process has no console; the streams then take the system code page.
std::uint16_t Win32Platform::GetConsoleOutputCP() {
  return static_cast<std::uint16_t>(::GetConsoleOutputCP());
}

std::uint16_t Win32Platform::GetACP() { return static_cast<std::uint16_t>(::GetACP()); }

// The console is written in wide characters: Japanese shows on a console whose code page
// is 437 too.
std::uint16_t Win32Platform::ConsoleTextCodePage() { return 65001; }

OsError Win32Platform::WriteToConsole(Handle handle, std::string_view text,
                                      std::int32_t* written) {
  *written = 0;
  if (const OsError error = WriteConsoleText(ToWin32(handle), text)) return error;
  *written = static_cast<std::int32_t>(text.size());
  return 0;
}

bool Win32Platform::MultiByteToWideChar(std::uint16_t code_page, std::uint32_t flags,
                                        std::string_view text, std::u16string* wide) {
  const int size = static_cast<int>(text.size());
  const int units = ::MultiByteToWideChar(code_page, flags, text.data(), size, nullptr, 0);
  if (units <= 0) return false;
  wide->resize(static_cast<std::size_t>(units));
  return ::MultiByteToWideChar(code_page, flags, text.data(), size,
                               reinterpret_cast<wchar_t*>(wide->data()), units) == units;
}

bool Win32Platform::WideCharToMultiByte(std::uint16_t code_page, std::u16string_view wide,
                                        std::string* text) {
  const auto* units = reinterpret_cast<const wchar_t*>(wide.data());
  const int size = static_cast<int>(wide.size());
  // No flags and no default character: a character the page lacks becomes the page's own
  // default character.
  const int bytes = ::WideCharToMultiByte(code_page, 0, units, size, nullptr, 0,
                                          /*lpDefaultChar=*/nullptr,
                                          /*lpUsedDefaultChar=*/nullptr);
  if (bytes <= 0) return false;
  text->resize(static_cast<std::size_t>(bytes));
  return ::WideCharToMultiByte(code_page, 0, units, size, text->data(), bytes, nullptr,
                               nullptr) == bytes;
}

int Win32Platform::GetLocaleInfo(LocaleItem item, char* buffer, int size) {
  const LCTYPE type = item == LocaleItem::kThousandSeparator ? LOCALE_STHOUSAND : LOCALE_SDECIMAL;
  // In the system's ANSI code page, the page of all run-time text; without the flag the
  // value would come in the code page of the user's locale, which may differ.
  return ::GetLocaleInfoA(::GetThreadLocale(), type | LOCALE_USE_CP_ACP, buffer, size);
}

// --- 13. Faults and the end of the process -----------------------------------------------

void Win32Platform::InstallFaultHandler(FaultHandler handler) {
  fault_handler = handler;
  // Room left on an overflowed stack for the exception dispatch and the switch to the
  // overflow fiber; only a fiber can be switched to, so the thread becomes one.
  ULONG reserve = 64 * 1024;
  ::SetThreadStackGuarantee(&reserve);
  if (::ConvertThreadToFiber(nullptr) != nullptr) {
    overflow_fiber = ::CreateFiber(kOverflowStackSize, &ReportOverflowOnFreshStack, nullptr);
  }
  ::AddVectoredExceptionHandler(/*First=*/1, &OnFaultException);
}

std::uintptr_t Win32Platform::ImageBase() {
  return reinterpret_cast<std::uintptr_t>(&__ImageBase);
}

void Win32Platform::ExitProcess(int status) { ::ExitProcess(static_cast<UINT>(status)); }

std::uintptr_t Win32Platform::ImageEnd() {
  return ImageBase() + static_cast<std::uintptr_t>(OwnImageSize());
}

// --- 14. Memory --------------------------------------------------------------------------

// The limits of the job the process belongs to directly; an outer job's limits are not
// shown to it, and there the allocation's own refusal is all there is. Not in a job, or
// in one without a memory limit: no limit.
std::uint64_t Win32Platform::AvailableMemory() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (!::QueryInformationJobObject(/*hJob=*/nullptr, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits, /*lpReturnLength=*/nullptr)) {
    return kNoMemoryLimit;
  }
  JobMemory job;
  const DWORD flags = limits.BasicLimitInformation.LimitFlags;
  if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) job.process_limit = limits.ProcessMemoryLimit;
  if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY) job.job_limit = limits.JobMemoryLimit;
  if (!job.process_limit && !job.job_limit) return kNoMemoryLimit;
  job.process_commit = CommitOf(::GetCurrentProcess());
  if (job.job_limit) job.job_commit = CommitOfJob();
  job.peak_process_commit = limits.PeakProcessMemoryUsed;
  job.peak_job_commit = limits.PeakJobMemoryUsed;
  return RoomUnderJobLimits(job).value_or(kNoMemoryLimit);
}

// --- 15. The clock, the environment and the terminal -------------------------------------

std::uint64_t Win32Platform::MonotonicMilliseconds() { return GetTickCount64(); }

bool Win32Platform::GetEnvironmentVariable(const std::string& name, std::string* value) {
  std::u16string wide_name;
  if (!Utf16FromWtf8(name, &wide_name)) return false;
  const DWORD needed = ::GetEnvironmentVariableW(SystemText(wide_name), nullptr, 0);
  if (needed == 0) return false;
  std::u16string wide(needed, u'\0');
  const DWORD length = ::GetEnvironmentVariableW(
      SystemText(wide_name), reinterpret_cast<wchar_t*>(wide.data()), needed);
  if (length >= needed) return false;
  wide.resize(length);
  *value = Wtf8FromUtf16(wide);
  return true;
}

int Win32Platform::GetConsoleColumns(Handle handle) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(ToWin32(handle), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

// The text is widened here, never through the console's code page, so that a name shows
// whatever that page holds. ASCII text (every status line, drawn from the ticker's thread)
// is widened on the stack: that thread takes no memory.
// Made from the ticker too.
OsError Win32Platform::WriteConsole(Handle handle, std::string_view text) {
  return console_writer_.Post(ToWin32(handle), text);
}

void Win32Platform::EraseOnInterrupt(Handle handle, std::size_t columns) {
  interrupt_console.store(ToWin32(handle));
  interrupt_columns.store(columns);
  static std::once_flag installed;
  std::call_once(installed, [this] {
    interrupt_writer = &console_writer_;
    ::SetConsoleCtrlHandler(&OnConsoleInterrupt, TRUE);
  });
}

bool Win32Platform::WaitForConsole(std::uint32_t timeout_ms) {
  return console_writer_.WaitUntilWritten(timeout_ms);
}

// In the user's language; without the line break that ends every system message.
std::string Win32Platform::GetErrorText(OsError error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      /*dwFlags=*/FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
      /*lpSource=*/nullptr, /*dwMessageId=*/error, /*dwLanguageId=*/0,
      /*lpBuffer=*/reinterpret_cast<wchar_t*>(&text), /*nSize=*/0, /*Arguments=*/nullptr);
  if (length == 0 || text == nullptr) return {};
  std::u16string wide(reinterpret_cast<const char16_t*>(text), length);
  ::LocalFree(text);
  while (!wide.empty() && (wide.back() == u' ' || wide.back() == u'\r' ||
                           wide.back() == u'\n')) {
    wide.pop_back();
  }
  return Wtf8FromUtf16(wide);
}

bool Win32Platform::StartTicker(std::uint32_t interval_ms, void (*tick)(void* context),
                                void* context) {
  return ticker_.Start(interval_ms, tick, context);
}

void Win32Platform::StopTicker() { ticker_.Stop(); }

// --- 16. The factory and the command line ------------------------------------------------

Platform& HostPlatform() {
  static Win32Platform platform;
  return platform;
}

// The UTF-16 command line, not the ANSI one: that one holds a look-alike or "?" for every
// character the code page lacks, and so would name another file.
std::u16string_view WindowsCommandLine() {
  return reinterpret_cast<const char16_t*>(::GetCommandLineW());
}

}  // namespace tolvane
