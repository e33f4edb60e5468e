// Raising a failure: the one place where a failure object starts travelling. The raise
// point and its calling frames are recorded in the failure on the way, so that the
// unhandled-failure report can show where it came from.

#ifndef TOLVANE_RT_RAISE_H_
#define TOLVANE_RT_RAISE_H_

#include <cstdint>
#include <exception>
#include <utility>

#include "rt/failures.h"

namespace tolvane {

// Raises `failure` (an `Exception`), recording the caller as the raise point.
[[noreturn]] void Raise(std::exception_ptr failure);

// Raises `failure` with a trace that was taken elsewhere (a processor fault).
[[noreturn]] void RaiseWithTrace(std::exception_ptr failure, const RaiseTrace& trace);

template <class Failure>
[[noreturn]] void RaiseNew(Failure failure) {
  Raise(std::make_exception_ptr(std::move(failure)));
}

// Traces taken from now on leave out every frame outside [begin, end), the program's own
// image: the C library's start-up and other libraries are at addresses that change from
// run to run and resolve to nothing in the executable. At first every frame is kept.
void KeepTracesInside(std::uintptr_t begin, std::uintptr_t end);

// The trace of the code that called the caller of this function: `skip` more frames
// are dropped from the innermost end.
RaiseTrace CaptureRaiseTrace(int skip);

// The trace of a processor fault: `fault_address` and the frames outside the faulting one,
// leaving out the frames of the signal handling that runs this function.
RaiseTrace CaptureFaultTrace(std::uintptr_t fault_address);

}  // namespace tolvane

#endif  // TOLVANE_RT_RAISE_H_
