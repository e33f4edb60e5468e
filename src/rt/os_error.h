// The names of the numbers a failure travels as: the Windows error numbers the platform
// seam answers with (GetLastError's numbers, the same on every platform) and the I/O result
// codes a failed operation leaves pending. The product and the tests name them from here
// alone; the translation tables (errno into error number, error number into code, code
// into message) are where the numbers meet.

#ifndef TOLVANE_RT_OS_ERROR_H_
#define TOLVANE_RT_OS_ERROR_H_

#include <cstdint>

namespace tolvane {

// A Windows error number; 0 is success.
using OsError = std::uint32_t;

// --- Windows error numbers (the name after kError is Windows' own, ERROR_...) ---------------

inline constexpr OsError kErrorInvalidFunction = 1;
inline constexpr OsError kErrorFileNotFound = 2;
inline constexpr OsError kErrorPathNotFound = 3;
inline constexpr OsError kErrorTooManyOpenFiles = 4;
inline constexpr OsError kErrorAccessDenied = 5;
inline constexpr OsError kErrorInvalidHandle = 6;
inline constexpr OsError kErrorNotEnoughMemory = 8;
inline constexpr OsError kErrorInvalidDrive = 15;
inline constexpr OsError kErrorWriteProtect = 19;
inline constexpr OsError kErrorNotReady = 21;
inline constexpr OsError kErrorWriteFault = 29;
inline constexpr OsError kErrorReadFault = 30;
inline constexpr OsError kErrorGenFailure = 31;
inline constexpr OsError kErrorSharingViolation = 32;
inline constexpr OsError kErrorBadNetPath = 53;
inline constexpr OsError kErrorNetNameDeleted = 64;
inline constexpr OsError kErrorBadNetName = 67;
inline constexpr OsError kErrorInvalidParameter = 87;
inline constexpr OsError kErrorBrokenPipe = 109;
inline constexpr OsError kErrorDiskFull = 112;
inline constexpr OsError kErrorBusy = 170;
inline constexpr OsError kErrorSemTimeout = 121;
inline constexpr OsError kErrorInvalidName = 123;
inline constexpr OsError kErrorNegativeSeek = 131;
inline constexpr OsError kErrorSeekOnDevice = 132;
inline constexpr OsError kErrorDirNotEmpty = 145;
inline constexpr OsError kErrorBadPathname = 161;
inline constexpr OsError kErrorAlreadyExists = 183;
inline constexpr OsError kErrorFilenameExcedRange = 206;
inline constexpr OsError kErrorFileTooLarge = 223;
inline constexpr OsError kErrorIoDevice = 1117;
inline constexpr OsError kErrorDeviceNotConnected = 1167;
inline constexpr OsError kErrorCantResolveFilename = 1921;
inline constexpr OsError kErrorNotAReparsePoint = 4390;
inline constexpr OsError kErrorInvalidReparseData = 4392;

// --- I/O result codes -------------------------------------------------------------------------

// Codes an error number becomes (see IoCodeFromOsError).
inline constexpr std::uint16_t kCodeInvalidFilename = 3;
inline constexpr std::uint16_t kCodeAccessDenied = 5;

// Codes the program's own operations set without a system call.
inline constexpr std::uint16_t kCodeReadPastEnd = 100;  // a source that lost bytes mid-copy
inline constexpr std::uint16_t kCodeDiskFull = 101;     // every failed console write
inline constexpr std::uint16_t kCodeFileNotOpen = 103;  // an operation on a closed file
inline constexpr std::uint16_t kCodeOutOfMemory = 203;

}  // namespace tolvane

#endif  // TOLVANE_RT_OS_ERROR_H_
