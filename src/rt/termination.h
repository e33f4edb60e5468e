// How a run starts and how it ends: start-up of the run-time services with the handlers
// that give memory exhaustion, undeliverable failures and processor faults the program's
// own ending; the top-level catch with its unhandled-failure report; and the one way every
// run ends, `EndProgram` and the shutdown sequence.
//
// This sits above every other run-time service: it uses them all, and none of them uses it.

#ifndef TOLVANE_RT_TERMINATION_H_
#define TOLVANE_RT_TERMINATION_H_

#include <cstdint>
#include <exception>

#include "rt/failures.h"
#include "rt/runtime.h"

namespace tolvane {

inline constexpr int kStatusUnhandledFailure = 217;

// Start-up of the run-time services, in this order:
// - the handlers, installed once, before anything is allocated: from here on memory
//   exhaustion, and a failure that the C++ run-time cannot deliver, end the program the
//   program's own way, never through the C++ run-time's terminate (while the failure types
//   are not ready, as the run-time error 203; afterwards as the pre-built `EOutOfMemory`),
//   and traces keep only the frames inside the program's own image;
// - the process readied, so that the standard handles are held before any file opens and
//   the locale is set before the code pages are read;
// - the system code page, the standard handles and the two console streams over them;
// - the failure types with their two pre-built failures;
// - the handler that turns processor faults into failures.
// The handlers serve `rt` until the process ends, or until `StopRuntime`.
void StartRuntime(Runtime& rt);

// Takes back the handlers that `StartRuntime` installed for `rt`, for a runtime that goes
// away while the process goes on (the tests make one after another).
void StopRuntime(Runtime& rt);

// The end after the top-level catch: normal (status 0) without a failure, otherwise the
// unhandled-failure report and status 217.
[[noreturn]] void EndAfterTopLevelCatch(Runtime& rt, const std::exception_ptr& failure);

// A whole run: start-up, then `body` inside the top-level catch. When `body` returns, the
// program ends normally with status 0; a failure that escapes it is reported, and the
// program ends with status 217.
template <class Body>
[[noreturn]] void StartAndRun(Runtime& rt, Body&& body) {
  std::exception_ptr failure;
  try {
    StartRuntime(rt);
    body();
  } catch (...) {
    // Every cleanup block between the raise point and here has run by now.
    failure = std::current_exception();
  }
  EndAfterTopLevelCatch(rt, failure);
}

// Writes the unhandled-failure report of `failure` on `ErrStream`. Each piece is checked
// like any other console write, so a broken standard error raises from here.
void ReportUnhandledFailure(Runtime& rt, const std::exception_ptr& failure);

// Sets `ExitStatus` and runs the shutdown sequence: the run-time error's report if one was
// recorded, both streams flushed, the program's state released, then the run-time
// services' own, and the process ended. Handlers and cleanup blocks of the caller do not
// run.
[[noreturn]] void EndProgram(Runtime& rt, int status);

// Records a fatal run-time error and ends the program with its number as the status; its
// report shows the address and at most 9 calling frames.
[[noreturn]] void EndWithRunTimeError(Runtime& rt, std::uint16_t number, const RaiseTrace& trace);

}  // namespace tolvane

#endif  // TOLVANE_RT_TERMINATION_H_
