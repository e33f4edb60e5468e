// The top-level catch: the outermost handler, which reports a failure that no handler of
// the program caught on the standard error stream and ends the program with status 217.

#ifndef TOLVANE_RT_UNHANDLED_FAILURE_H_
#define TOLVANE_RT_UNHANDLED_FAILURE_H_

#include <exception>

#include "rt/runtime.h"

namespace tolvane {

inline constexpr int kStatusUnhandledFailure = 217;

// Writes the unhandled-failure report of `failure` on `ErrStream`. Each piece is checked
// like any other console write, so a broken standard error raises from here.
void ReportUnhandledFailure(Runtime& rt, const std::exception_ptr& failure);

// Reports `failure` as unhandled (as far as standard error allows) and ends the program
// with status 217.
[[noreturn]] void EndWithUnhandledFailure(Runtime& rt, const std::exception_ptr& failure);

// The end after the top-level catch: normal (status 0) without a failure, otherwise the
// report and status 217.
[[noreturn]] void EndAfterTopLevelCatch(Runtime& rt, const std::exception_ptr& failure);

// Runs `body`. When it returns, the program ends normally with status 0; a failure that
// escapes it is reported, and the program ends with status 217. Nothing is allocated
// before the catch is in place, memory exhaustion included.
template <class Body>
[[noreturn]] void RunWithTopLevelCatch(Runtime& rt, Body&& body) {
  PutTopLevelCatchInPlace(rt);
  std::exception_ptr failure;
  try {
    body();
  } catch (...) {
    // Every cleanup block between the raise point and here has run by now.
    failure = std::current_exception();
  }
  EndAfterTopLevelCatch(rt, failure);
}

}  // namespace tolvane

#endif  // TOLVANE_RT_UNHANDLED_FAILURE_H_
