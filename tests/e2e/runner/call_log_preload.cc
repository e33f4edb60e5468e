// A preload library that writes down every call the program makes to the file functions
// a fault injector may fail, with its result, one line per call, in the file that
// TOLVANE_CALL_LOG names:
//
//   read FD ASKED RESULT ERRNO ROOM     ROOM: bytes from the position to the end, -1 if unknown
//   write FD ASKED RESULT ERRNO
//   open FD -1 RESULT ERRNO PATH
//   close|fdatasync|fsync FD 0 RESULT ERRNO
//
// Loaded in front of the injector, it sees the results the program sees, so a test can
// count the faults that reached the program. Its own writes are raw system calls, which
// no injector sees.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

int log_fd = -1;

[[gnu::constructor]] void OpenLog() {
  const char* path = std::getenv("TOLVANE_CALL_LOG");
  if (path == nullptr) return;
  log_fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path,
                                    O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
}

template <class Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void Log(const char* name, int fd, long long asked, long long result, int error,
         long long room, const char* path) {
  if (log_fd < 0) return;
  char line[4200];
  const int length = path != nullptr
      ? std::snprintf(line, sizeof line, "%s %d %lld %lld %d %s\n", name, fd, asked, result,
                      error, path)
      : std::snprintf(line, sizeof line, "%s %d %lld %lld %d %lld\n", name, fd, asked, result,
                      error, room);
  if (length > 0) syscall(SYS_write, log_fd, line, static_cast<size_t>(length));
}

// Bytes from a regular file's position to its end, or -1.
long long RoomAhead(int fd) {
  struct stat st;
  if (syscall(SYS_fstat, fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const long long position = syscall(SYS_lseek, fd, 0L, SEEK_CUR);
  return position < 0 ? -1 : (st.st_size > position ? st.st_size - position : 0);
}

// Runs `call`, logs its result and hands it back with errno as the call left it.
template <class Call>
auto Logged(const char* name, int fd, long long asked, long long room, const char* path,
            Call call) {
  const auto result = call();
  const int error = result < 0 ? errno : 0;
  Log(name, path != nullptr ? static_cast<int>(result) : fd, asked, result, error, room, path);
  errno = error != 0 ? error : errno;
  return result;
}

// open and open64 alike: the mode argument is there only when a file may be made.
int LoggedOpen(const char* which, const char* path, int flags, va_list arguments) {
  const auto next = Next<int (*)(const char*, int, ...)>(which);
  const mode_t mode =
      (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  return Logged("open", -1, -1, 0, path, [&] { return next(path, flags, mode); });
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t count) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
  const long long room = RoomAhead(fd);
  return Logged("read", fd, static_cast<long long>(count), room, nullptr,
                [&] { return next(fd, buffer, count); });
}

ssize_t write(int fd, const void* bytes, size_t count) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  return Logged("write", fd, static_cast<long long>(count), 0, nullptr,
                [&] { return next(fd, bytes, count); });
}

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int fd = LoggedOpen("open", path, flags, arguments);
  va_end(arguments);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int fd = LoggedOpen("open64", path, flags, arguments);
  va_end(arguments);
  return fd;
}

int close(int fd) {
  static const auto next = Next<int (*)(int)>("close");
  return Logged("close", fd, 0, 0, nullptr, [&] { return next(fd); });
}

int fdatasync(int fd) {
  static const auto next = Next<int (*)(int)>("fdatasync");
  return Logged("fdatasync", fd, 0, 0, nullptr, [&] { return next(fd); });
}

int fsync(int fd) {
  static const auto next = Next<int (*)(int)>("fsync");
  return Logged("fsync", fd, 0, 0, nullptr, [&] { return next(fd); });
}

}  // extern "C"
