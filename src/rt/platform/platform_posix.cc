// The platform seam on Linux: each method makes the POSIX call that stands for the
// Windows call of the same name and translates errno through `WindowsErrorFromErrno`.
//
// The file in order (each section opens with its numbered line):
//   1. Failures and interrupted calls: the last failure with its errno; a call the kernel
//        interrupted is made again, a bounded number of times
//   2. Opening files: standard descriptors held open, the sharing locks, the refusal of a
//        directory and of a disk opened for writing, identities, paths
//   3. Processor faults: what a signal's fault is, and its handler on the alternate stack
//   4. Locale text: a locale's value recoded into the program's character set
//   5. Threads: the ticker and the console's writer, both with bounded waits
//   6. The platform: the class, its methods in the seam's order below
//   7. The process, the catalogs and the locale
//   8. Files: open, read, write, position, close, write-through, reading past the cache,
//        write-back, the end of a file, identities
//   9. The existence test's queries: attributes, the directory listing, a link's target
//   10. Standard handles, code pages and text
//   11. Faults and the end of the process
//   12. Memory and sizes: the memory limit, files held in memory, a file's size in one call
//   13. The clock, the environment and the terminal: the terminal's width, its writes and
//        their bounded wait, the ticker
//   14. The factory

#include "rt/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <libintl.h>
#include <limits.h>
#include <locale.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "rt/catalog.h"
#include "rt/console_mailbox.h"
#include "rt/platform/code_page_names_posix.h"
#include "rt/platform/errno_table_posix.h"
#include "rt/platform/iconv_posix.h"
#include "rt/platform/memory_limit_posix.h"

// The start of the program's own image and the end of its code, placed by the linker.
extern "C" char __executable_start;
extern "C" char etext;

namespace tolvane {
namespace {

// --- 1. Failures and interrupted calls ---------------------------------------------------

// The last failure the program's thread was given, with the errno behind it: several
// errno values share one Windows number, and the system's words for the failure are
// those of the errno. Only the program's own thread records here; the ticker's calls
// keep nothing.
struct LastFailure {
  OsError error = 0;
  int errno_value = 0;
};
LastFailure last_failure;

OsError Failed(int errno_value) {
  last_failure = {WindowsErrorFromErrno(errno_value), errno_value};
  return last_failure.error;
}

OsError LastError() { return Failed(errno); }

// The kernel may return from a call early when a signal arrives; that is no failure, and
// the call is simply made again. But a file system can answer EINTR for ever (a FUSE
// daemon that passes its own interruptions on): after this many tries in a row the answer
// stands as the call's failure, so that no call is retried without end.
constexpr int kTriesOfAnInterruptedCall = 64;

template <class Call>
auto RetryOnInterrupt(Call call) {
  decltype(call()) result;
  int tries = 0;
  do {
    result = call();
  } while (result == -1 && errno == EINTR && ++tries < kTriesOfAnInterruptedCall);
  return result;
}

// --- 2. Opening files --------------------------------------------------------------------

// A descriptor that is not open would be taken by the next file the program opens, and a
// report line could then land in the destination. /dev/null opened for reading only
// holds its place, and writes to it still fail as writes to a missing handle should.
// Where /dev/null cannot be opened (a bare container), the read end of a pipe does the same.
void HoldStandardDescriptor(int fd) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  int placeholder = open("/dev/null", O_RDONLY);
  int pipe_ends[2];
  if (placeholder == -1 && pipe(pipe_ends) == 0) {
    close(pipe_ends[1]);
    placeholder = pipe_ends[0];
  }
  if (placeholder != -1 && placeholder != fd) {
    dup2(placeholder, fd);
    close(placeholder);
  }
}

// FILE_SHARE_READ, emulated with advisory locks: a reader takes a shared lock, a writer
// an exclusive one, neither waits. A file system without locks is used without one.
OsError LockForSharing(int fd, FileAccess access) {
  const int operation = (access == FileAccess::kRead ? LOCK_SH : LOCK_EX) | LOCK_NB;
  if (RetryOnInterrupt([&] { return flock(fd, operation); }) == 0) return 0;
  if (errno == EWOULDBLOCK) return Failed(EWOULDBLOCK);  // ERROR_SHARING_VIOLATION
  return 0;
}

// A directory opens for reading here, but it is no file to copy: refused as Windows
// refuses it (ERROR_ACCESS_DENIED). So is a block device opened for writing, before a byte
// reaches it: its size is its capacity, so a resume point taken from it would be false.
// Every other descriptor is made blocking again, so reads and writes wait for their data
// as they would without the non-blocking open.
OsError RefuseDirectoryAndBlock(int fd, FileAccess access) {
  struct stat st;
  if (fstat(fd, &st) == -1) return LastError();
  // Both ERROR_ACCESS_DENIED, kept with the errno whose words say why.
  if (S_ISDIR(st.st_mode)) return Failed(EISDIR);
  if (S_ISBLK(st.st_mode) && access == FileAccess::kReadWrite) return Failed(EPERM);
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) return LastError();
  return 0;
}

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity identity;
  identity.kind = S_ISREG(st.st_mode)   ? FileKind::kRegularFile
                  : S_ISBLK(st.st_mode) ? FileKind::kDevice
                                        : FileKind::kOther;
  identity.volume = static_cast<std::uint64_t>(st.st_dev);
  identity.index = static_cast<std::uint64_t>(st.st_ino);
  identity.nameless = S_ISREG(st.st_mode) && st.st_nlink == 0;
  return identity;
}

// The directory part of a path ("." for a bare name) and its last component.
void SplitPath(const std::string& path, std::string* directory, std::string* name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *directory = ".";
    *name = path;
    return;
  }
  *directory = slash == 0 ? "/" : path.substr(0, slash);
  *name = path.substr(slash + 1);
}

// --- 3. Processor faults -----------------------------------------------------------------

FaultHandler fault_handler = nullptr;

ProcessorFault FaultOfSignal(const siginfo_t* info, std::uintptr_t stack_pointer) {
  switch (info->si_signo) {
    case SIGBUS:
      return ProcessorFault::kBusError;
    case SIGILL:
      return (info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG)
                 ? ProcessorFault::kPrivilegedInstruction
                 : ProcessorFault::kIllegalInstruction;
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV: return ProcessorFault::kIntegerDivideByZero;
        case FPE_INTOVF: return ProcessorFault::kIntegerOverflow;
        case FPE_FLTDIV: return ProcessorFault::kFloatDivideByZero;
        case FPE_FLTOVF: return ProcessorFault::kFloatOverflow;
        case FPE_FLTUND: return ProcessorFault::kFloatUnderflow;
        default: return ProcessorFault::kFloatInvalid;
      }
    default: {
      // A fault just below the stack pointer is the stack's guard page.
      const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
      constexpr std::uintptr_t kGuardReach = 64 * 1024;
      const bool near_stack = address <= stack_pointer + kGuardReach &&
                              address + kGuardReach >= stack_pointer;
      return near_stack ? ProcessorFault::kStackOverflow : ProcessorFault::kAccessViolation;
    }
  }
}

#if defined(__arm__)
constexpr unsigned long kArmUnwinderLookBack = 2;
#endif

// Runs on the alternate stack, so that a stack overflow can be reported too. The handler
// raises a failure, which unwinds out of the signal frame into the faulting code.
void OnFaultSignal(int, siginfo_t* info, void* context) {
  // The faulting instruction and the stack pointer at the fault, from the registers the
  // kernel saved: the only part that differs between processors.
  auto& registers = static_cast<ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
  const auto instruction = registers.gregs[REG_RIP];
  const auto stack_pointer = registers.gregs[REG_RSP];
#elif defined(__aarch64__)
  const auto instruction = registers.pc;
  const auto stack_pointer = registers.sp;
#elif defined(__arm__)
  const auto instruction = registers.arm_pc;
  const auto stack_pointer = registers.arm_sp;
  // The 32-bit Arm unwinder takes every frame's address for a return address and looks two
  // bytes back from it, and it knows no signal frame: a fault on a function's first
  // instruction would be looked up in the function before. Two bytes on, the saved address
  // (which only the unwinder reads from here on) brings it back to the faulting instruction.
  registers.arm_pc += kArmUnwinderLookBack;
#else
#error "the processor-fault handler does not know this processor's saved registers"
#endif
  FaultReport report;
  report.address = static_cast<std::uintptr_t>(instruction);
  report.fault = FaultOfSignal(info, static_cast<std::uintptr_t>(stack_pointer));
  fault_handler(report);
}

// --- 4. Locale text ----------------------------------------------------------------------

bool IsSpaceSeparator(char16_t unit) {
  return unit == 0x00A0 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x202F ||
         unit == 0x205F || unit == 0x3000;
}

// A locale value, in the character set of the locale it came from, recoded into the
// program's. A space the program's character set lacks (a narrow no-break space under
// the C locale) becomes a plain space; any other character it lacks leaves the value
// unreadable (false), so that the default stands rather than a "?".
bool RecodeLocaleValue(std::uint16_t from, std::uint16_t to, std::string* value) {
  std::u16string wide;
  if (!IconvWiden(from, *value, &wide)) return false;
  std::string recoded;
  for (const char16_t unit : wide) {
    std::string narrow;
    if (!IconvNarrow(to, std::u16string_view(&unit, 1), &narrow)) return false;
    if (narrow == "?" && unit != u'?') {
      if (!IsSpaceSeparator(unit)) return false;
      narrow = " ";
    }
    recoded += narrow;
  }
  *value = recoded;
  return true;
}

// --- 5. Threads --------------------------------------------------------------------------

// A thread that calls a function at a steady interval until it is told to stop. It waits
// on a condition of the monotonic clock, so that a stop wakes it at once and a change of
// the wall clock does not move its ticks. Every signal is blocked in it: the program's
// signals keep going to the program's own thread, as before there was a second one.
class PosixTicker {
 public:
  bool Start(std::uint32_t interval_ms, void (*tick)(void*), void* context);
  void Stop();

 private:
  static void* Run(void* self);

  pthread_t thread_{};
  bool running_ = false;
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t wake_{};
  bool stop_ = false;
  std::uint32_t interval_ms_ = 0;
  void (*tick_)(void*) = nullptr;
  void* context_ = nullptr;
};

bool PosixTicker::Start(std::uint32_t interval_ms, void (*tick)(void*), void* context) {
  if (running_) return false;
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  const bool made = pthread_cond_init(&wake_, &attributes) == 0;
  pthread_condattr_destroy(&attributes);
  if (!made) return false;
  stop_ = false;
  interval_ms_ = interval_ms;
  tick_ = tick;
  context_ = context;
  sigset_t all, kept;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &kept);
  running_ = pthread_create(&thread_, nullptr, &PosixTicker::Run, this) == 0;
  pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  if (!running_) pthread_cond_destroy(&wake_);
  return running_;
}

void PosixTicker::Stop() {
  if (!running_) return;
  pthread_mutex_lock(&mutex_);
  stop_ = true;
  pthread_cond_signal(&wake_);
  pthread_mutex_unlock(&mutex_);
  running_ = false;
  // A tick that does not end within the bound is left to end with the process, its
  // condition with it.
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 1;
  if (pthread_timedjoin_np(thread_, nullptr, &deadline) != 0) {
    pthread_detach(thread_);
    return;
  }
  pthread_cond_destroy(&wake_);
}

void* PosixTicker::Run(void* self) {
  PosixTicker& ticker = *static_cast<PosixTicker*>(self);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  pthread_mutex_lock(&ticker.mutex_);
  while (!ticker.stop_) {
    next.tv_nsec += static_cast<long>(ticker.interval_ms_ % 1000) * 1000000L;
    next.tv_sec += static_cast<time_t>(ticker.interval_ms_ / 1000 + next.tv_nsec / 1000000000L);
    next.tv_nsec %= 1000000000L;
    while (!ticker.stop_ && pthread_cond_timedwait(&ticker.wake_, &ticker.mutex_, &next) == 0) {
    }
    if (ticker.stop_) break;
    pthread_mutex_unlock(&ticker.mutex_);
    ticker.tick_(ticker.context_);
    pthread_mutex_lock(&ticker.mutex_);
  }
  pthread_mutex_unlock(&ticker.mutex_);
  return nullptr;
}

// The thread that alone writes to the terminal (see rt/console_mailbox.h), started with the
// first text for it, with every signal blocked as in the ticker. Where no thread can be
// had, the text is written at once, as the caller's own write.
class PosixConsoleWriter {
 public:
  OsError Post(int fd, std::string_view text);
  bool WaitUntilWritten(std::uint32_t timeout_ms);

 private:
  static void* Run(void* self);
  static OsError WriteAll(int fd, std::string_view text);

  std::mutex start_mutex_;
  bool started_ = false;
  bool running_ = false;
  int fd_ = -1;
  // Never destroyed: the writer may still wait on it, or write from its batch, when the
  // process ends.
  alignas(ConsoleMailbox) unsigned char mailbox_storage_[sizeof(ConsoleMailbox)];
  ConsoleMailbox& mailbox_ = *new (mailbox_storage_) ConsoleMailbox;
  ConsoleMailbox::Batch batch_{};
};

OsError PosixConsoleWriter::Post(int fd, std::string_view text) {
  {
    const std::lock_guard<std::mutex> lock(start_mutex_);
    if (!started_) {
      started_ = true;
      fd_ = fd;
      sigset_t all, kept;
      sigfillset(&all);
      pthread_sigmask(SIG_SETMASK, &all, &kept);
      pthread_t thread;
      running_ = pthread_create(&thread, nullptr, &PosixConsoleWriter::Run, this) == 0;
      pthread_sigmask(SIG_SETMASK, &kept, nullptr);
      if (running_) pthread_detach(thread);
    }
  }
  return running_ ? mailbox_.Post(text) : WriteAll(fd, text);
}

bool PosixConsoleWriter::WaitUntilWritten(std::uint32_t timeout_ms) {
  return !running_ || mailbox_.WaitUntilWritten(std::chrono::milliseconds(timeout_ms));
}

void* PosixConsoleWriter::Run(void* self) {
  PosixConsoleWriter& writer = *static_cast<PosixConsoleWriter*>(self);
  while (const std::size_t size = writer.mailbox_.Take(writer.batch_)) {
    writer.mailbox_.Written(WriteAll(writer.fd_, {writer.batch_.data(), size}));
  }
  return nullptr;
}

// A failure here is translated but not kept as the program's last one.
OsError PosixConsoleWriter::WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = RetryOnInterrupt([&] { return write(fd, text.data(), text.size()); });
    if (n <= 0) return WindowsErrorFromErrno(n == 0 ? EIO : errno);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// What an interruption from the keyboard erases: the columns of the status line on the
// terminal's descriptor. Read by the handler, which may only make calls that are safe in
// a signal handler: the text is made on its stack, and written only when the terminal
// takes it at once (a terminal stopped with Ctrl+S would hold the process up for ever).
std::atomic<int> interrupt_erase_fd{-1};
std::atomic<std::size_t> interrupt_erase_columns{0};

void OnInterrupt(int signal_number) {
  const int saved_errno = errno;
  const int fd = interrupt_erase_fd.load();
  const std::size_t columns = std::min<std::size_t>(interrupt_erase_columns.load(), 256);
  pollfd terminal{fd, POLLOUT, 0};
  if (fd >= 0 && columns > 0 && poll(&terminal, 1, 0) == 1 && (terminal.revents & POLLOUT) != 0) {
    char text[258];
    text[0] = '\r';
    std::memset(text + 1, ' ', columns);
    text[columns + 1] = '\r';
    [[maybe_unused]] const ssize_t written = write(fd, text, columns + 2);
  }
  // The interruption then ends the process as it would have without the handler.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  errno = saved_errno;
}

// --- 6. The platform ---------------------------------------------------------------------

class PosixPlatform final : public Platform {
 public:
  // Reads the character sets of the locale the process has, and changes nothing.
  PosixPlatform() { ReadLocaleCharacterSets(); }

  // Fills standard descriptors that are not open with placeholders, ignores SIGPIPE and
  // SIGXFSZ, and sets the locale from the environment.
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
  OsError WriteToConsole(Handle handle, std::string_view text, std::int32_t* written) override;
  bool MultiByteToWideChar(std::uint16_t code_page, std::uint32_t flags, std::string_view text,
                           std::u16string* wide) override;
  bool WideCharToMultiByte(std::uint16_t code_page, std::u16string_view wide,
                           std::string* text) override;

  int GetLocaleInfo(LocaleItem item, char* buffer, int size) override;
  const char* TranslateText(const char* english) override;

  void InstallFaultHandler(FaultHandler handler) override;
  std::uintptr_t ImageBase() override;
  [[noreturn]] void ExitProcess(int status) override;
  std::uintptr_t ImageEnd() override;

  std::uint64_t AvailableMemory() override;
  bool IsHeldInMemory(Handle handle) override;
  bool SizeIsItsLength(Handle handle) override;
  OsError GetFileSize(Handle handle, std::int64_t* size) override;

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
  void ReadLocaleCharacterSets();
  void BindCatalogs();

  PosixTicker ticker_;
  PosixConsoleWriter console_writer_;

  std::uint16_t code_page_ = 0;
  // Whether the environment's numeric locale could be set: until then, and when it
  // cannot, no locale value is read and the program's defaults stand.
  bool numeric_locale_ok_ = false;
  std::uint16_t numeric_code_page_ = 0;
  // The words are translated: the locale's character set is UTF-8.
  bool translates_ = false;
};

}  // namespace

// --- 7. The process, the catalogs and the locale -----------------------------------------

void PosixPlatform::PrepareProcess() {
  HoldStandardDescriptor(0);
  HoldStandardDescriptor(1);
  HoldStandardDescriptor(2);
  // A reader that has gone, or a file-size limit (ulimit -f) reached, makes a write fail
  // (EPIPE, EFBIG) instead of ending the process unreported.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  std::setlocale(LC_CTYPE, "");
  // The system's words for a failure, in the user's language.
  std::setlocale(LC_MESSAGES, "");
  numeric_locale_ok_ = std::setlocale(LC_NUMERIC, "") != nullptr;
  ReadLocaleCharacterSets();
  BindCatalogs();
}

// The catalogs lie beside the program in its build tree (locale/), and in share/locale
// beside the folder of an installed one (/usr/bin/tolvane, /usr/share/locale).
void PosixPlatform::BindCatalogs() {
  translates_ = code_page_ == 65001;
  if (!translates_) return;
  char program[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0) return;
  std::string folder(program, static_cast<std::size_t>(length));
  folder.erase(folder.rfind('/') + 1);
  struct stat st {};
  const std::string beside = folder + "locale";
  const std::string installed = folder + "../share/locale";
  bindtextdomain(kTextDomain, stat(beside.c_str(), &st) == 0 ? beside.c_str() : installed.c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
}

const char* PosixPlatform::TranslateText(const char* english) {
  return translates_ ? dgettext(kTextDomain, english) : english;
}

void PosixPlatform::ReadLocaleCharacterSets() {
  code_page_ = CodePageOfCharset(nl_langinfo(CODESET));
  // The numeric values are in the character set of the LC_NUMERIC locale, which need not
  // be the program's (LC_CTYPE).
  numeric_code_page_ = code_page_;
  if (numeric_locale_ok_) {
    const locale_t numeric =
        newlocale(LC_CTYPE_MASK, std::setlocale(LC_NUMERIC, nullptr), locale_t{});
    if (numeric != locale_t{}) {
      numeric_code_page_ = CodePageOfCharset(nl_langinfo_l(CODESET, numeric));
      freelocale(numeric);
    }
  }
}

// --- 8. Files ----------------------------------------------------------------------------

OsError PosixPlatform::OpenFile(const std::string& path, FileAccess access,
                                Disposition disposition, Handle* handle) {
  // O_NONBLOCK: a FIFO opened for reading would otherwise wait for a writer for ever.
  // Never O_TRUNC: a file that appears between the existence test and this open is
  // extended from its own size like any existing destination.
  int flags = O_CLOEXEC | O_NONBLOCK | (access == FileAccess::kRead ? O_RDONLY : O_RDWR);
  if (disposition == Disposition::kOpenOrCreate) flags |= O_CREAT;
  int fd = RetryOnInterrupt([&] { return open(path.c_str(), flags, 0666); });
  // A file under another process's lease refuses a non-blocking open at once; opened the
  // ordinary way, the lease is broken and the open goes through, as it always did. A FIFO
  // never gives this answer, so the retry cannot wait for a writer.
  if (fd == -1 && errno == EWOULDBLOCK) {
    fd = RetryOnInterrupt([&] { return open(path.c_str(), flags & ~O_NONBLOCK, 0666); });
  }
  if (fd == -1) return LastError();
  OsError refused = RefuseDirectoryAndBlock(fd, access);
  if (refused == 0) refused = LockForSharing(fd, access);
  if (refused != 0) {
    close(fd);
    return refused;
  }
  *handle = fd;
  return 0;
}

[[gnu::hot]]
OsError PosixPlatform::ReadFile(Handle handle, void* buffer, std::int32_t count,
                                std::int32_t* count_read) {
  *count_read = 0;
  const ssize_t n = RetryOnInterrupt(
      [&] { return read(static_cast<int>(handle), buffer, static_cast<std::size_t>(count)); });
  if (n == -1) return LastError();
  *count_read = static_cast<std::int32_t>(n);
  return 0;
}

[[gnu::hot]]
OsError PosixPlatform::WriteFile(Handle handle, const void* bytes, std::int32_t count,
                                 std::int32_t* count_written) {
  *count_written = 0;
  const ssize_t n = RetryOnInterrupt(
      [&] { return write(static_cast<int>(handle), bytes, static_cast<std::size_t>(count)); });
  if (n == -1) return LastError();
  *count_written = static_cast<std::int32_t>(n);
  return 0;
}

// Positions are 64-bit on every build: on 32-bit Linux only a 64-bit off_t
// (_FILE_OFFSET_BITS=64) reaches past 2 GiB instead of cutting the position.
static_assert(sizeof(off_t) == sizeof(std::int64_t), "file positions must be 64-bit");

[[gnu::hot]]
OsError PosixPlatform::SetFilePointer(Handle handle, std::int64_t distance, SeekOrigin origin,
                                      std::int64_t* position) {
  const int whence = origin == SeekOrigin::kBegin     ? SEEK_SET
                     : origin == SeekOrigin::kCurrent ? SEEK_CUR
                                                      : SEEK_END;
  const off_t result = lseek(static_cast<int>(handle), distance, whence);
  if (result == -1) return LastError();
  *position = result;
  return 0;
}

OsError PosixPlatform::CloseHandle(Handle handle) {
  // Linux releases the descriptor even when close reports EINTR.
  if (close(static_cast<int>(handle)) == -1 && errno != EINTR) return LastError();
  return 0;
}

// EINVAL is the kernel's answer for an object that keeps nothing to write through (a
// pipe, a socket, a terminal, /dev/null): there is nothing it could have lost, so that is
// no failure. A regular file answering EINVAL has not been written through: its file
// system does not take the request (procfs), or its device failed with that code (ext4 on
// a loop device whose backing file vanished answers so after losing the writes), so
// nothing is confirmed. EOPNOTSUPP (ENOTSUP) says the file system does not do that: the
// same. A failure would cut the destination back, and an answer given every time would
// hold the copy at its confirmed size on every run. Every other answer counts, EROFS too:
// ext4 gives it once it has stopped writing after an error.
OsError PosixPlatform::FlushFileBuffers(Handle handle) {
  const int fd = static_cast<int>(handle);
  if (RetryOnInterrupt([&] { return fdatasync(fd); }) == 0) return 0;
  if (errno != EINVAL && errno != EOPNOTSUPP) return LastError();  // ENOTSUP is the same
  struct stat status {};
  if (fstat(fd, &status) == 0 && !S_ISREG(status.st_mode)) return 0;
  return kErrorInvalidFunction;
}

// The range's pages are dropped from the cache first, so that pread fetches them from the
// device: a write-back that failed can leave good bytes in the cache and none on the device.
// Only clean pages are dropped, and a system that refuses the request (posix_fadvise gives
// its error number instead of setting errno) leaves the cached bytes to be read.
OsError PosixPlatform::ReadFromDevice(Handle handle, std::int64_t offset, void* buffer,
                                      std::int32_t count, std::int32_t* count_read) {
  const int fd = static_cast<int>(handle);
  *count_read = 0;
  posix_fadvise(fd, offset, count, POSIX_FADV_DONTNEED);
  auto* bytes = static_cast<char*>(buffer);
  while (*count_read < count) {
    const ssize_t n = RetryOnInterrupt([&] {
      return pread(fd, bytes + *count_read, static_cast<std::size_t>(count - *count_read),
                   offset + *count_read);
    });
    if (n == -1) return LastError();
    if (n == 0) break;
    *count_read += static_cast<std::int32_t>(n);
  }
  return 0;
}

// Only starts the write-back of the range's dirty pages: it waits for none of them and
// writes none of the file's metadata, so it confirms nothing; fdatasync does. ESPIPE and
// EINVAL answer for an object with no pages to write back (a pipe, /dev/null), ENOSYS for
// a system without the request (an emulator may lack it). Any other answer is a failure,
// and may be reported here alone: ext4 drops the pages whose blocks it failed to allocate
// ("Data will be lost"), and a later fdatasync may find nothing left to fail on.
OsError PosixPlatform::StartWriteBack(Handle handle, std::int64_t offset, std::int64_t length) {
  if (sync_file_range(static_cast<int>(handle), offset, length, SYNC_FILE_RANGE_WRITE) == 0) {
    return 0;
  }
  if (errno == ESPIPE || errno == EINVAL || errno == ENOSYS) return 0;
  return LastError();
}

namespace {

std::int64_t MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

}  // namespace

// Linux reads ahead at most the device's own window for one request (its read_ahead_kb,
// or its largest request, whichever is larger: 2.5 MiB on a loop device, 128 KiB on many
// USB sticks) and drops the rest of the range without a word, so a longer range is asked
// for in pieces of the smallest window in common use, each of which it reads whole. A
// piece only starts reads, until the device's queue of requests is full: then it waits
// for room, as long as a read of its own takes (a stick or a card queues two requests, a
// disk dozens). The first piece that waited (a millisecond; one that did not takes
// microseconds) ends the request, so that it never holds the caller while the device reads.
// A file held in memory has nothing to read, and is spared the requests. posix_fadvise
// gives its error number instead of setting errno.
OsError PosixPlatform::StartReadAhead(Handle handle, std::int64_t offset, std::int64_t length) {
  constexpr std::int64_t kPiece = 128 << 10;
  constexpr std::int64_t kWaitedMicroseconds = 1000;
  if (length > kPiece && IsHeldInMemory(handle)) return 0;
  const int fd = static_cast<int>(handle);
  for (std::int64_t done = 0; done < length; done += kPiece) {
    const std::int64_t started = MonotonicMicroseconds();
    const std::int64_t piece = std::min(kPiece, length - done);
    const int error = posix_fadvise(fd, offset + done, piece, POSIX_FADV_WILLNEED);
    if (error != 0) return static_cast<OsError>(error);
    if (MonotonicMicroseconds() - started >= kWaitedMicroseconds) break;
  }
  return 0;
}

OsError PosixPlatform::SetEndOfFile(Handle handle, std::int64_t size) {
  const int fd = static_cast<int>(handle);
  if (RetryOnInterrupt([&] { return ftruncate(fd, size); }) == -1) return LastError();
  return 0;
}

OsError PosixPlatform::GetHandleIdentity(Handle handle, FileIdentity* identity) {
  struct stat st;
  if (fstat(static_cast<int>(handle), &st) == -1) return LastError();
  *identity = IdentityOf(st);
  return 0;
}

OsError PosixPlatform::GetFileIdentity(const std::string& path, FileIdentity* identity) {
  struct stat st;
  if (stat(path.c_str(), &st) == -1) return LastError();
  *identity = IdentityOf(st);
  return 0;
}

// --- 9. The existence test's queries -----------------------------------------------------

OsError PosixPlatform::GetFileAttributes(const std::string& path, FileAttributes* attributes) {
  struct stat st;
  if (lstat(path.c_str(), &st) == -1) return LastError();
  attributes->is_directory = S_ISDIR(st.st_mode);
  attributes->is_link = S_ISLNK(st.st_mode);
  return 0;
}

std::span<const OsError> PosixPlatform::MoreAbsentEntryErrors() {
  // lstat also says the entry is not there when the name is too long, a path component is
  // a loop of links, or the network or user-space file system holding it has gone: a
  // listing of its directory could not find it either, and a vanished mount point would
  // be listed as a file.
  static constexpr OsError kErrors[] = {kErrorNetNameDeleted, kErrorFilenameExcedRange,
                                        kErrorCantResolveFilename};
  return kErrors;
}

OsError PosixPlatform::FindDirectoryEntry(const std::string& path, FileAttributes* attributes) {
  std::string directory, name;
  SplitPath(path, &directory, &name);
  if (name.empty()) return kErrorFileNotFound;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return LastError();
  OsError result = kErrorFileNotFound;  // until the name turns up
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    if (name != entry->d_name) continue;
    result = 0;
    attributes->is_directory = entry->d_type == DT_DIR;
    attributes->is_link = entry->d_type == DT_LNK;
    struct stat st;
    if (entry->d_type == DT_UNKNOWN &&
        fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      attributes->is_directory = S_ISDIR(st.st_mode);
      attributes->is_link = S_ISLNK(st.st_mode);
    }
    break;
  }
  if (result != 0 && errno != 0) result = LastError();
  closedir(dir);
  return result;
}

OsError PosixPlatform::ReadLinkTarget(const std::string& path, bool* names_target,
                                      std::string* target) {
  constexpr std::size_t kTargetBufferSize = 16384;
  std::vector<char> buffer(kTargetBufferSize);
  const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
  if (n == -1) return LastError();
  if (static_cast<std::size_t>(n) == buffer.size()) {
    return kErrorFilenameExcedRange;  // the target did not fit
  }
  *names_target = true;
  target->assign(buffer.data(), static_cast<std::size_t>(n));
  // A relative target is relative to the link's own directory.
  const std::size_t slash = path.rfind('/');
  if (!target->empty() && (*target)[0] != '/' && slash != std::string::npos) {
    target->insert(0, path, 0, slash + 1);
  }
  return 0;
}

// --- 10. Standard handles, code pages and text -------------------------------------------

Handle PosixPlatform::GetStdHandle(StdStream stream) {
  switch (stream) {
    case StdStream::kInput: return 0;
    case StdStream::kOutput: return 1;
    case StdStream::kError: return 2;
  }
  return kInvalidHandle;
}

bool PosixPlatform::GetConsoleMode(Handle handle) { return isatty(static_cast<int>(handle)) == 1; }

// Linux has no console code page of its own: both pages are the locale's character set.
std::uint16_t PosixPlatform::GetConsoleOutputCP() { return code_page_; }
std::uint16_t PosixPlatform::GetACP() { return code_page_; }
std::uint16_t PosixPlatform::ConsoleTextCodePage() { return code_page_; }

// A terminal shows the bytes it is given, in the locale's character set.
OsError PosixPlatform::WriteToConsole(Handle handle, std::string_view text,
                                      std::int32_t* written) {
  return WriteFile(handle, text.data(), static_cast<std::int32_t>(text.size()), written);
}

bool PosixPlatform::MultiByteToWideChar(std::uint16_t code_page, std::uint32_t /*flags*/,
                                        std::string_view text, std::u16string* wide) {
  return IconvWiden(code_page, text, wide);
}

bool PosixPlatform::WideCharToMultiByte(std::uint16_t code_page, std::u16string_view wide,
                                        std::string* text) {
  return IconvNarrow(code_page, wide, text);
}

int PosixPlatform::GetLocaleInfo(LocaleItem item, char* buffer, int size) {
  if (!numeric_locale_ok_) return 0;
  std::string value = nl_langinfo(item == LocaleItem::kThousandSeparator ? THOUSEP : RADIXCHAR);
  if (numeric_code_page_ != code_page_ && !value.empty() &&
      !RecodeLocaleValue(numeric_code_page_, code_page_, &value)) {
    return 0;
  }
  const int length = static_cast<int>(value.size());
  if (length + 1 > size) return 0;
  std::memcpy(buffer, value.c_str(), static_cast<std::size_t>(length) + 1);
  return length + 1;
}

// --- 11. Faults and the end of the process -----------------------------------------------

void PosixPlatform::InstallFaultHandler(FaultHandler handler) {
  fault_handler = handler;
  static std::vector<char> alternate_stack(256 * 1024);
  stack_t stack{};
  stack.ss_sp = alternate_stack.data();
  stack.ss_size = alternate_stack.size();
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = &OnFaultSignal;
  // SA_NODEFER: the handler leaves by raising, never by returning, so the signal must not
  // stay blocked afterwards.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) {
    sigaction(signal_number, &action, nullptr);
  }
}

std::uintptr_t PosixPlatform::ImageBase() {
  return reinterpret_cast<std::uintptr_t>(&__executable_start);
}

void PosixPlatform::ExitProcess(int status) { _exit(status); }

std::uintptr_t PosixPlatform::ImageEnd() { return reinterpret_cast<std::uintptr_t>(&etext); }

// --- 12. Memory and sizes ----------------------------------------------------------------

std::uint64_t PosixPlatform::AvailableMemory() {
  return ProcessCgroupAvailableMemory().value_or(kNoMemoryLimit);
}

// The file systems whose pages are charged to the memory cgroup of the process that
// wrote them, and stay there: tmpfs (/dev/shm, a memory-backed volume) and ramfs.
bool PosixPlatform::IsHeldInMemory(Handle handle) {
  constexpr unsigned long kTmpfs = 0x01021994;
  constexpr unsigned long kRamfs = 0x858458f6;
  struct statfs status {};
  if (fstatfs(static_cast<int>(handle), &status) != 0) return false;
  const auto type = static_cast<unsigned long>(status.f_type);
  return type == kTmpfs || type == kRamfs;
}

// The kernel's own file systems report sizes that are no lengths (0 for most of /proc, 4096
// for /sys); the size of their files is taken by positioning, as it always was.
bool PosixPlatform::SizeIsItsLength(Handle handle) {
  static constexpr unsigned long kPseudoFileSystems[] = {
      0x9fa0,      // proc
      0x62656572,  // sysfs
      0x64626720,  // debugfs
      0x74726163,  // tracefs
      0x73636673,  // securityfs
      0x62656570,  // configfs
      0x27e0eb,    // cgroup
      0x63677270,  // cgroup2
      0x6165676c,  // pstore
      0xde5e81e4,  // efivarfs
      0xcafe4a11,  // bpf
      0x65735543,  // fusectl
  };
  struct stat st {};
  if (fstat(static_cast<int>(handle), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  struct statfs status {};
  if (fstatfs(static_cast<int>(handle), &status) != 0) return false;
  const auto type = static_cast<unsigned long>(status.f_type);
  return std::find(std::begin(kPseudoFileSystems), std::end(kPseudoFileSystems), type) ==
         std::end(kPseudoFileSystems);
}

// Only the size is asked for, so a driver may answer from what it holds, as positioning to
// the end does: a share's driver whose server has just gone still tells the size its last
// short read came to, where a full status request goes to the dead server and fails.
OsError PosixPlatform::GetFileSize(Handle handle, std::int64_t* size) {
  struct statx found {};
  const int answered = statx(static_cast<int>(handle), "", AT_EMPTY_PATH, STATX_SIZE, &found);
  if (answered == 0 && (found.stx_mask & STATX_SIZE) != 0) {
    *size = static_cast<std::int64_t>(found.stx_size);
    return 0;
  }
  // A system without statx, or one that gave no size, is asked the old way.
  if (answered != 0 && errno != ENOSYS) return LastError();
  struct stat st {};
  if (fstat(static_cast<int>(handle), &st) != 0) return LastError();
  *size = static_cast<std::int64_t>(st.st_size);
  return 0;
}

// --- 13. The clock, the environment and the terminal -------------------------------------

// The coarse clock is read from the vDSO without entering the kernel; its few milliseconds
// of resolution are plenty for what the program times.
std::uint64_t PosixPlatform::MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

bool PosixPlatform::GetEnvironmentVariable(const std::string& name, std::string* value) {
  const char* found = std::getenv(name.c_str());
  if (found == nullptr) return false;
  *value = found;
  return true;
}

int PosixPlatform::GetConsoleColumns(Handle handle) {
  winsize size{};
  if (ioctl(static_cast<int>(handle), TIOCGWINSZ, &size) == -1) return 0;
  return size.ws_col;
}

// Made from the ticker too.
OsError PosixPlatform::WriteConsole(Handle handle, std::string_view text) {
  return console_writer_.Post(static_cast<int>(handle), text);
}

// The handler is put in place with the first status line, unless the process was started
// with interruptions ignored (a job started in the background by a shell without job
// control).
void PosixPlatform::EraseOnInterrupt(Handle handle, std::size_t columns) {
  interrupt_erase_fd.store(static_cast<int>(handle));
  interrupt_erase_columns.store(columns);
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction kept {};
    if (sigaction(SIGINT, &action, &kept) == 0 && kept.sa_handler == SIG_IGN) {
      sigaction(SIGINT, &kept, nullptr);
    }
  });
}

bool PosixPlatform::WaitForConsole(std::uint32_t timeout_ms) {
  return console_writer_.WaitUntilWritten(timeout_ms);
}

std::string PosixPlatform::GetErrorText(OsError error) {
  const int errno_value =
      error == last_failure.error ? last_failure.errno_value : ErrnoFromWindowsError(error);
  if (errno_value == 0) return {};
  return std::strerror(errno_value);
}

bool PosixPlatform::StartTicker(std::uint32_t interval_ms, void (*tick)(void* context),
                                void* context) {
  return ticker_.Start(interval_ms, tick, context);
}

void PosixPlatform::StopTicker() { ticker_.Stop(); }

// --- 14. The factory ---------------------------------------------------------------------

Platform& HostPlatform() {
  static PosixPlatform platform;
  return platform;
}

}  // namespace tolvane
