// The top-level catch: the outermost handler, which reports a failure that no handler of
// the program caught on the standard error stream and ends the program with status 217.

#ifndef TOLVANE_RT_UNHANDLED_FAILURE_H_
#define TOLVANE_RT_UNHANDLED_FAILURE_H_

#include <exception>
#include <functional>

namespace tolvane {

struct Runtime;

inline constexpr int kStatusUnhandledFailure = 217;

// Writes the unhandled-failure report of `failure` on `ErrStream`. Each piece is checked
// like any other console write, so a broken standard error raises from here.
void ReportUnhandledFailure(Runtime& rt, const std::exception_ptr& failure);

// Reports `failure` as unhandled (as far as standard error allows) and ends the program
// with status 217.
[[noreturn]] void EndWithUnhandledFailure(Runtime& rt, const std::exception_ptr& failure);

// Runs `body`. When it returns, the program ends normally with status 0; a failure that
// escapes it is reported, and the program ends with status 217.
[[noreturn]] void RunWithTopLevelCatch(Runtime& rt, const std::function<void()>& body);

}  // namespace tolvane

#endif  // TOLVANE_RT_UNHANDLED_FAILURE_H_
