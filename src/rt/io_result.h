// I/O result codes: how a failed system call becomes the pending code `LastIoError`, and
// how `CheckIo` turns a pending code into the failure the user reads.
//
// File and console operations never raise. They leave a code in `LastIoError`; the caller
// runs `CheckIo` right after every single operation, which clears the code and raises.

#ifndef TOLVANE_RT_IO_RESULT_H_
#define TOLVANE_RT_IO_RESULT_H_

#include <cstdint>
#include <exception>

#include "rt/os_error.h"
#include "rt/platform.h"

namespace tolvane {

struct Runtime;

// The code a Windows error number leaves pending. Never 0 for a non-zero number.
std::uint16_t IoCodeFromOsError(OsError error);

// The failure raised for a pending code: one of the two pre-built heap failures, a new
// failure of a fixed type, or an `EInOutError` carrying the code.
std::exception_ptr FailureForIoCode(Runtime& rt, std::uint16_t code);

// Stores the code for a failed call; a later failure within one operation replaces it.
void SetIoErrorFromOs(Runtime& rt, OsError error);

// Returns when no code is pending; otherwise clears the code and raises its failure.
void CheckIo(Runtime& rt);

// Clears a pending code without raising it; true when one was pending. For a call whose
// failure gives way to an earlier one, the failure the user is told of.
bool ClearIo(Runtime& rt);

// Raises the pre-built `EOutOfMemory`, the failure of code 203, without making one.
[[noreturn]] void RaiseOutOfMemory(Runtime& rt);

}  // namespace tolvane

#endif  // TOLVANE_RT_IO_RESULT_H_
