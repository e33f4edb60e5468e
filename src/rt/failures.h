// The failure types. Every failure the program raises is an `Exception` or a descendant;
// each carries the message the user reads after "エラー: " and the raise point's
// back-trace, which the unhandled-failure report prints.

#ifndef TOLVANE_RT_FAILURES_H_
#define TOLVANE_RT_FAILURES_H_

#include <array>
#include <cstdint>
#include <exception>
#include <string>

namespace tolvane {

// Where a failure was raised: the raise point and up to 16 calling frames, innermost
// first, as absolute code addresses.
struct RaiseTrace {
  static constexpr int kMaxFrames = 16;
  std::uintptr_t address = 0;
  std::array<std::uintptr_t, kMaxFrames> frames{};
  // Entries filled from the front of `frames`, at most kMaxFrames; a reader stops here, since the
  // slots after it are still zero.
  int frame_count = 0;
};

// Base of the whole family, so one handler for `Exception` takes any failure here, and one for
// `std::exception` still gets the text. A new object has an empty trace until SetTrace fills it.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  // The pointer leads into `message_`, so it is good only as long as this failure object lives.
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  virtual const char* ClassName() const noexcept { return "Exception"; }

  const RaiseTrace& Trace() const noexcept { return trace_; }
  // Separate from construction, so that an object built long before it is raised can still get its
  // raise point. Each call replaces the earlier trace whole.
  void SetTrace(const RaiseTrace& trace) noexcept { trace_ = trace; }

 private:
  std::string message_;
  RaiseTrace trace_;
};

// Defines a failure that differs from its base only in type and reported name. The inherited
// constructor takes the message, and `#Name` turns the class name into the text ClassName returns,
// so renaming a class changes that text too. The closing semicolon comes from the place of use.
#define TOLVANE_FAILURE_TYPE(Name, Base)                                 \
  class Name : public Base {                                             \
   public:                                                               \
    using Base::Base;                                                    \
    const char* ClassName() const noexcept override { return #Name; }    \
  }

class EInOutError : public Exception {
 public:
  EInOutError(std::string message, std::int32_t io_code)
      : Exception(std::move(message)), IoCode(io_code) {}
  const char* ClassName() const noexcept override { return "EInOutError"; }

  // The I/O result code, not the Windows error number: a write-protect error, number 19, arrives
  // here as 150.
  std::int32_t IoCode;
};

// A base must stand above its descendants, and the base named here decides which handlers take a
// failure.
TOLVANE_FAILURE_TYPE(EHeapMemoryError, Exception);
TOLVANE_FAILURE_TYPE(EOutOfMemory, EHeapMemoryError);
TOLVANE_FAILURE_TYPE(EInvalidPointer, EHeapMemoryError);
TOLVANE_FAILURE_TYPE(EConvertError, Exception);
TOLVANE_FAILURE_TYPE(EExternal, Exception);
TOLVANE_FAILURE_TYPE(EIntError, EExternal);
TOLVANE_FAILURE_TYPE(EDivByZero, EIntError);
TOLVANE_FAILURE_TYPE(ERangeError, EIntError);
TOLVANE_FAILURE_TYPE(EIntOverflow, EIntError);
TOLVANE_FAILURE_TYPE(EMathError, EExternal);
TOLVANE_FAILURE_TYPE(EInvalidOp, EMathError);
TOLVANE_FAILURE_TYPE(EZeroDivide, EMathError);
TOLVANE_FAILURE_TYPE(EOverflow, EMathError);
TOLVANE_FAILURE_TYPE(EUnderflow, EMathError);
TOLVANE_FAILURE_TYPE(EStackOverflow, EExternal);
TOLVANE_FAILURE_TYPE(EAccessViolation, EExternal);
// A handler for EAccessViolation takes this one too, so a handler meant for bus errors alone has
// to come before it.
TOLVANE_FAILURE_TYPE(EBusError, EAccessViolation);
TOLVANE_FAILURE_TYPE(EPrivilege, EExternal);
TOLVANE_FAILURE_TYPE(EControlC, EExternal);
TOLVANE_FAILURE_TYPE(EExternalException, EExternal);
TOLVANE_FAILURE_TYPE(EObjectCheck, Exception);
TOLVANE_FAILURE_TYPE(EAbstractError, Exception);
TOLVANE_FAILURE_TYPE(EInvalidCast, Exception);
TOLVANE_FAILURE_TYPE(EVariantError, Exception);
TOLVANE_FAILURE_TYPE(EAssertionFailed, Exception);
TOLVANE_FAILURE_TYPE(EIntfCastError, Exception);
TOLVANE_FAILURE_TYPE(ESafecallException, Exception);
TOLVANE_FAILURE_TYPE(ENoThreadSupport, Exception);
TOLVANE_FAILURE_TYPE(ESigQuit, Exception);
TOLVANE_FAILURE_TYPE(ENoWideStringSupport, Exception);
TOLVANE_FAILURE_TYPE(ENoDynLibsSupport, Exception);
TOLVANE_FAILURE_TYPE(EThreadError, Exception);

#undef TOLVANE_FAILURE_TYPE

}  // namespace tolvane

#endif  // TOLVANE_RT_FAILURES_H_
