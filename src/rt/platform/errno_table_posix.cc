#include "rt/platform/errno_table_posix.h"

#include <cerrno>

#include "rt/os_error.h"

namespace tolvane {

OsError WindowsErrorFromErrno(int errno_value) {
  switch (errno_value) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;  // a component is no directory
    case ENAMETOOLONG: return kErrorFilenameExcedRange;
    case EMFILE:                        // per process
    case ENFILE: return kErrorTooManyOpenFiles;  // ... and system-wide
    case EACCES:                        // refused by permissions
    case EPERM:                         // ... by a file attribute or the system
    case EISDIR: return kErrorAccessDenied;  // ... or a directory opened for writing
    case EWOULDBLOCK:                   // another open holds the lock
    case EBUSY:                         // ... the file is in use by the system
    case ETXTBSY: return kErrorSharingViolation;  // ... a running program's image
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EROFS: return kErrorWriteProtect;
    case ENOMEDIUM: return kErrorNotReady;  // no medium in the drive
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;  // ... or the user's quota is used up
    case EFBIG: return kErrorFileTooLarge;
    case EINVAL: return kErrorInvalidParameter;
    case EPIPE: return kErrorBrokenPipe;
    case ESPIPE: return kErrorSeekOnDevice;  // a pipe or a terminal
    case ETIMEDOUT: return kErrorSemTimeout;
    case ENOTCONN:                      // a network or user-space
    case ESTALE:                        // file system that went away under the program
    case ECONNRESET:
    case ECONNABORTED:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ESHUTDOWN: return kErrorNetNameDeleted;
    case EIO: return kErrorIoDevice;  // the device failed
    case ENXIO:                         // the device is gone
    case ENODEV: return kErrorDeviceNotConnected;
    case ELOOP: return kErrorCantResolveFilename;  // too many links
    default: return kErrorGenFailure;
  }
}

int ErrnoFromWindowsError(OsError error) {
  if (error == kErrorGenFailure) return 0;
  constexpr int kLastErrno = 255;
  for (int errno_value = 1; errno_value <= kLastErrno; ++errno_value) {
    if (WindowsErrorFromErrno(errno_value) == error) return errno_value;
  }
  return 0;
}

}  // namespace tolvane
