// What a failure shows the user, its class name and its message, so that a test compares
// the type and the exact text together.

#ifndef TOLVANE_TESTS_SUPPORT_FAILURE_TEXT_H_
#define TOLVANE_TESTS_SUPPORT_FAILURE_TEXT_H_

#include <exception>
#include <ostream>
#include <string>

#include "rt/failures.h"

namespace tolvane {

struct FailureText {
  std::string class_name;
  std::string message;
  bool operator==(const FailureText&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FailureText& text) {
  return out << text.class_name << ": \"" << text.message << "\"";
}

// The class name and message of an `Exception`; "(not an Exception)" for anything else.
inline FailureText TextOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Exception& e) {
    return {e.ClassName(), e.Message()};
  } catch (...) {
    return {"(not an Exception)", ""};
  }
}

// Runs `body` and gives what the failure it raises shows; "(nothing raised)" if none.
template <class Body>
FailureText TextOfRaised(Body body) {
  try {
    body();
  } catch (...) {
    return TextOf(std::current_exception());
  }
  return {"(nothing raised)", ""};
}

}  // namespace tolvane

#endif  // TOLVANE_TESTS_SUPPORT_FAILURE_TEXT_H_
