#include "rt/platform/errno_table_posix.h"

#include <cerrno>

namespace tolvane {
namespace {

constexpr OsError kGeneralFailure = 31;  // ERROR_GEN_FAILURE

}  // namespace

OsError WindowsErrorFromErrno(int errno_value) {
  switch (errno_value) {
    case ENOENT: return 2;              // ERROR_FILE_NOT_FOUND
    case ENOTDIR: return 3;             // ERROR_PATH_NOT_FOUND: a component is no directory
    case ENAMETOOLONG: return 206;      // ERROR_FILENAME_EXCED_RANGE
    case EMFILE:                        // ERROR_TOO_MANY_OPEN_FILES, per process
    case ENFILE: return 4;              // ... and system-wide
    case EACCES:                        // ERROR_ACCESS_DENIED: refused by permissions
    case EPERM:                         // ... by a file attribute or the system
    case EISDIR: return 5;              // ... or a directory opened for writing
    case EWOULDBLOCK:                   // ERROR_SHARING_VIOLATION: another open holds the lock
    case EBUSY:                         // ... the file is in use by the system
    case ETXTBSY: return 32;            // ... a running program's image
    case EBADF: return 6;               // ERROR_INVALID_HANDLE
    case ENOMEM: return 8;              // ERROR_NOT_ENOUGH_MEMORY
    case EROFS: return 19;              // ERROR_WRITE_PROTECT
    case ENOMEDIUM: return 21;          // ERROR_NOT_READY: no medium in the drive
    case ENOSPC:                        // ERROR_DISK_FULL
    case EDQUOT: return 112;            // ... or the user's quota is used up
    case EFBIG: return 223;             // ERROR_FILE_TOO_LARGE
    case EINVAL: return 87;             // ERROR_INVALID_PARAMETER
    case EPIPE: return 109;             // ERROR_BROKEN_PIPE
    case ESPIPE: return 132;            // ERROR_SEEK_ON_DEVICE: a pipe or a terminal
    case ETIMEDOUT: return 121;         // ERROR_SEM_TIMEOUT
    case ENOTCONN:                      // ERROR_NETNAME_DELETED: a network or user-space
    case ESTALE:                        // file system that went away under the program
    case ECONNRESET:
    case ECONNABORTED:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ESHUTDOWN: return 64;
    case EIO: return 1117;              // ERROR_IO_DEVICE: the device failed
    case ENXIO:                         // ERROR_DEVICE_NOT_CONNECTED: the device is gone
    case ENODEV: return 1167;
    case ELOOP: return 1921;            // ERROR_CANT_RESOLVE_FILENAME: too many links
    default: return kGeneralFailure;
  }
}

int ErrnoFromWindowsError(OsError error) {
  if (error == kGeneralFailure) return 0;
  constexpr int kLastErrno = 255;
  for (int errno_value = 1; errno_value <= kLastErrno; ++errno_value) {
    if (WindowsErrorFromErrno(errno_value) == error) return errno_value;
  }
  return 0;
}

}  // namespace tolvane
