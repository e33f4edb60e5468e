// The platform seam on Windows: each method makes the kernel32 call of the same name,
// with the arguments the program has always passed, and hands back GetLastError's number.

#include "rt/platform.h"

#include "rt/platform/windows_api.h"

#include <winioctl.h>

#include <vector>

#include "rt/platform/windows_command_line.h"
#include "rt/platform/windows_paths.h"
#include "rt/platform/windows_reparse_data.h"

// The start of the program's own image, placed by the linker.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace tolvane {
namespace {

OsError LastError() { return ::GetLastError(); }

HANDLE ToWin32(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

bool IsStandardHandle(HANDLE handle) {
  return handle == ::GetStdHandle(STD_INPUT_HANDLE) ||
         handle == ::GetStdHandle(STD_OUTPUT_HANDLE) ||
         handle == ::GetStdHandle(STD_ERROR_HANDLE);
}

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

// Room for the largest reparse data the system stores.
constexpr std::size_t kReparseBufferSize = 16384;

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

DWORD64 OwnImageSize() {
  const auto base = reinterpret_cast<DWORD64>(&__ImageBase);
  const DWORD64 headers_at = base + static_cast<DWORD64>(__ImageBase.e_lfanew);
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(headers_at)->OptionalHeader.SizeOfImage;
}

bool IsInOwnImage(DWORD64 address) {
  const auto base = reinterpret_cast<DWORD64>(&__ImageBase);
  return address >= base && address - base < OwnImageSize();
}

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
// faulting frame. It keeps the frame in %rbp and aligns the stack for the call.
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
  CONTEXT* context = info->ContextRecord;
  if (!IsInOwnImage(context->Rip)) return EXCEPTION_CONTINUE_SEARCH;
  pending_fault.fault = fault;
  pending_fault.address = static_cast<std::uintptr_t>(context->Rip);
  pending_fault.can_unwind = fault != ProcessorFault::kStackOverflow;
  if (!pending_fault.can_unwind) {
    if (overflow_fiber != nullptr) ::SwitchToFiber(overflow_fiber);
    return EXCEPTION_CONTINUE_SEARCH;
  }
  context->Rsp -= sizeof(DWORD64);
  *reinterpret_cast<DWORD64*>(context->Rsp) = context->Rip + 1;
  context->Rip = reinterpret_cast<DWORD64>(&tolvane_fault_trampoline);
  return EXCEPTION_CONTINUE_EXECUTION;
}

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
  OsError DiscardCachedData(Handle handle, std::int64_t offset, std::int64_t length) override;
  OsError SetEndOfFile(Handle handle, std::int64_t size) override;
  OsError GetHandleIdentity(Handle handle, FileIdentity* identity) override;
  OsError GetFileIdentity(const std::string& path, FileIdentity* identity) override;

  OsError GetFileAttributes(const std::string& path, FileAttributes* attributes) override;
  OsError FindDirectoryEntry(const std::string& path, FileAttributes* attributes) override;
  OsError ReadLinkTarget(const std::string& path, bool* names_target,
                         std::string* target) override;

  Handle GetStdHandle(StdStream stream) override;
  bool GetConsoleMode(Handle handle) override;
  std::uint16_t GetConsoleOutputCP() override;
  std::uint16_t GetACP() override;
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

  std::uint64_t MonotonicMilliseconds() override;
};

}  // namespace

void Win32Platform::PrepareProcess() {
  // A drive whose medium is gone must fail the call that reaches it, so that the error
  // line and the report follow; otherwise the system may stop an unattended copy with a
  // "no disk" box until someone clicks it. The flags the parent set are kept.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS);
  ::SetThreadLocale(::GetUserDefaultLCID());
}

OsError Win32Platform::OpenFile(const std::string& path, FileAccess access,
                                Disposition disposition, Handle* handle) {
  std::u16string wide;
  if (const OsError error = WidePath(path, &wide)) return error;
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
  const HANDLE system_handle = ToWin32(handle);
  if (IsStandardHandle(system_handle)) return 0;  // the standard handles stay open
  if (!::CloseHandle(system_handle)) return LastError();
  return 0;
}

// Only a disk file holds data that a write-through can put on a device; a console, a pipe
// or a character device is left alone (a handle whose type cannot be read gives that
// failure). ERROR_INVALID_FUNCTION says the file system has no write-through at all, so
// there is nothing it could have lost; every other failure counts.
OsError Win32Platform::FlushFileBuffers(Handle handle) {
  const HANDLE system_handle = ToWin32(handle);
  ::SetLastError(NO_ERROR);
  if (::GetFileType(system_handle) != FILE_TYPE_DISK) return LastError();
  if (!::FlushFileBuffers(system_handle) && ::GetLastError() != ERROR_INVALID_FUNCTION) {
    return LastError();
  }
  return 0;
}

// Windows has no request to forget part of a file's cache: only a handle opened without
// buffering reads past it, with reads aligned to the device's sectors.
OsError Win32Platform::DiscardCachedData(Handle, std::int64_t, std::int64_t) { return 0; }

OsError Win32Platform::SetEndOfFile(Handle handle, std::int64_t size) {
  LARGE_INTEGER distance;
  distance.QuadPart = size;
  if (!::SetFilePointerEx(ToWin32(handle), distance, /*lpNewFilePointer=*/nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(ToWin32(handle))) {
    return LastError();
  }
  return 0;
}

// A disk file is told by its volume's serial number and its index on that volume; any other
// type of handle (a console, a pipe, a character device) is no file to compare.
OsError Win32Platform::GetHandleIdentity(Handle handle, FileIdentity* identity) {
  const HANDLE system_handle = ToWin32(handle);
  ::SetLastError(NO_ERROR);
  *identity = FileIdentity{};
  if (::GetFileType(system_handle) != FILE_TYPE_DISK) return LastError();
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(system_handle, &information)) return LastError();
  const bool is_directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  identity->kind = is_directory ? FileKind::kOther : FileKind::kRegularFile;
  identity->volume = information.dwVolumeSerialNumber;
  identity->index = static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 |
                    information.nFileIndexLow;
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

OsError Win32Platform::GetFileAttributes(const std::string& path, FileAttributes* attributes) {
  std::u16string wide;
  if (const OsError error = WidePath(path, &wide)) return error;
  const DWORD found = ::GetFileAttributesW(SystemText(wide));
  if (found == INVALID_FILE_ATTRIBUTES) return LastError();
  *attributes = AttributesOf(found);
  return 0;
}

OsError Win32Platform::FindDirectoryEntry(const std::string& path, FileAttributes* attributes) {
  std::u16string wide;
  if (const OsError error = WidePath(path, &wide)) return error;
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
  std::u16string typed;
  if (const OsError error = TypedWidePath(path, &typed)) return error;
  std::u16string wide;
  if (const OsError error = SystemPath(typed, &wide)) return error;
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
  if (!LinkTargetFromReparseData(typed, data, names_target, target)) {
    return ERROR_INVALID_REPARSE_DATA;
  }
  return 0;
}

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

// Windows commits memory when it is allocated: a buffer beyond a job's limit is refused by
// the allocation itself, so there is no limit to look up beforehand.
std::uint64_t Win32Platform::AvailableMemory() { return kNoMemoryLimit; }

std::uint64_t Win32Platform::MonotonicMilliseconds() { return GetTickCount64(); }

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
