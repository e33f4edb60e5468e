// I/O result codes: how a failed system call becomes the pending code `LastIoError`, and
// how `CheckIo` turns a pending code into the failure the user reads.
//
// File and console operations never raise. They leave a code in `LastIoError`; the caller
// runs `CheckIo` right after every single operation, which clears the code and raises.

#ifndef TOLVANE_RT_IO_RESULT_H_
#define TOLVANE_RT_IO_RESULT_H_

#include <cstdint>
#include <exception>

#include "rt/platform.h"

namespace tolvane {

struct Runtime;

// Codes the program's own operations set without a system call.
inline constexpr std::uint16_t kCodeReadPastEnd = 100;  // a source that lost bytes mid-copy
inline constexpr std::uint16_t kCodeDiskFull = 101;     // every failed console write
inline constexpr std::uint16_t kCodeFileNotOpen = 103;  // an operation on a closed file
inline constexpr std::uint16_t kCodeOutOfMemory = 203;

// The code a Windows error number leaves pending. Never 0 for a non-zero number.
std::uint16_t IoCodeFromOsError(OsError error);

// The failure raised for a pending code: one of the two pre-built heap failures, a new
// failure of a fixed type, or an `EInOutError` carrying the code.
std::exception_ptr FailureForIoCode(Runtime& rt, std::uint16_t code);

// Stores the code for a failed call; a later failure within one operation replaces it.
void SetIoErrorFromOs(Runtime& rt, OsError error);

// Returns when no code is pending; otherwise clears the code and raises its failure.
void CheckIo(Runtime& rt);

}  // namespace tolvane

#endif  // TOLVANE_RT_IO_RESULT_H_
