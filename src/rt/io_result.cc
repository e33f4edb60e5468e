/*
 * Carries a failure from a system error number to a raised exception in two separate steps. The
 * first translates the number into a 16-bit code and stores it in `rt.LastIoError`; the second,
 * CheckIo, takes the code out, picks a failure type and message for it, and raises. That single
 * field is all the steps share: 0 means nothing is pending, and a new store overwrites the old
 * code. The heap failures come ready-made from `rt`, so they must be in place there before a code
 * that needs them is raised.
 */
#include "rt/io_result.h"

#include <cstdio>
#include <string>

#include "rt/failures.h"
#include "rt/raise.h"
#include "rt/runtime.h"

namespace tolvane {
namespace {

// Raised for codes whose failure type is fixed, with the message taken unchanged.
template <class Failure>
std::exception_ptr Make(const char* message) {
  // make_exception_ptr keeps the static type of its argument, so the concrete type has to be named
  // here; passing a base reference would slice the failure.
  return std::make_exception_ptr(Failure(message));
}

// Gives null for a code without a fixed type, which sends the caller on to EInOutError. Codes 203
// and 204 have no case because FailureForIoCode answers them first.
std::exception_ptr FixedFailureForCode(std::uint16_t code) {
  switch (code) {
    case 200: return Make<EDivByZero>("Division by zero");
    case 201: return Make<ERangeError>("Range check error");
    case 202: return Make<EStackOverflow>("Stack overflow");
    case 205: return Make<EOverflow>("Floating point overflow");
    case 206: return Make<EUnderflow>("Floating point underflow");
    case 207: return Make<EInvalidOp>("Invalid floating point operation");
    case 208: return Make<EZeroDivide>("Floating point division by zero");
    case 210: return Make<EObjectCheck>("Object reference is Nil");
    case 211: return Make<EAbstractError>("Abstract method called");
    // The placeholder is never filled in: the message is shown as it stands.
    case 212: return Make<EExternalException>("External exception %x");
    case 214: return Make<EBusError>("Bus error or misaligned data access");
    case 215: return Make<EIntOverflow>("Arithmetic overflow");
    case 216: return Make<EAccessViolation>("Access violation");
    case 217: return Make<EControlC>("Control-C hit");
    case 218: return Make<EPrivilege>("Privileged instruction");
    case 219: return Make<EInvalidCast>("Invalid type cast");
    case 220: return Make<EVariantError>("Invalid variant type cast");
    case 221: return Make<EVariantError>("Invalid variant operation");
    case 222: return Make<EVariantError>("No variant method call dispatch");
    case 223: return Make<EVariantError>("Variant array cannot be created");
    case 224: return Make<EVariantError>("Variant doesn't contain an array");
    case 225: return Make<EVariantError>("Variant array bounds error");
    case 227: return Make<EAssertionFailed>("Assertion failed");
    case 228: return Make<EIntfCastError>("Interface not supported");
    case 229: return Make<ESafecallException>("Exception in safecall method");
    case 231: return Make<EConvertError>("iconv error");
    case 232:
      return Make<ENoThreadSupport>(
          "Threads not supported. Recompile program with thread driver.");
    case 233: return Make<ESigQuit>("SIGQUIT signal received.");
    case 234:
      return Make<ENoWideStringSupport>(
          "Widestring manager not available. Recompile program with appropriate manager.");
    case 235:
      return Make<ENoDynLibsSupport>(
          "Dynamic libraries not supported. Recompile program with dynamic library driver.");
    case 236: return Make<EThreadError>("Thread error");
    default: return nullptr;
  }
}

std::string InOutMessage(std::uint16_t code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "Access denied";
    case 6: return "Invalid file handle";
    case 15: return "Invalid drive specified";
    case 100: return "Read past end of file";
    case 101: return "Disk Full";
    case 102: return "File not assigned";
    case 103: return "File not open";
    case 104: return "File not open for input";
    case 105: return "File not open for output";
    case 106: return "Invalid input";
    default: {
      // At least three digits, never cut: 8 gives 008, 1167 gives 1167.
      char text[40];
      // The longest result fits: 25 characters of text, five digits for 65535 and the terminating
      // zero make 31 of the 40 bytes.
      std::snprintf(text, sizeof text, "Unknown Run-Time error : %3.3d", code);
      return text;
    }
  }
}

}  // namespace

// The ranges are tested from the lowest up, so the second test sees only 19 to 31: number 21, a
// drive not ready, becomes 152. Larger numbers either have a case or keep their low 16 bits, so
// 1167 stays 1167 and 65541 becomes 5. The recursive call at the end stops at once, since 31 falls
// in the second range.
std::uint16_t IoCodeFromOsError(OsError error) {
  if (error <= 18) return static_cast<std::uint16_t>(error);
  if (error <= kErrorGenFailure) return static_cast<std::uint16_t>(error + 131);  // 150 to 162
  switch (error) {
    case kErrorSharingViolation: return kCodeAccessDenied;
    case kErrorDiskFull: return kCodeDiskFull;
    case kErrorDirNotEmpty: return kCodeAccessDenied;
    case kErrorAlreadyExists: return kCodeAccessDenied;
    case kErrorFilenameExcedRange: return kCodeInvalidFilename;
    default: break;
  }
  const auto low_bits = static_cast<std::uint16_t>(error & 0xFFFF);
  // A number whose low 16 bits are all zero would leave no pending code and the failure
  // would pass unnoticed; it is reported as a general failure (code 162).
  return low_bits != 0 ? low_bits : IoCodeFromOsError(kErrorGenFailure);
}

// The order matters: the heap codes return the shared objects before anything new is built.
// Whatever has no fixed type ends as an EInOutError, so code 5 gives "Access denied" with IoCode
// 5.
std::exception_ptr FailureForIoCode(Runtime& rt, std::uint16_t code) {
  if (code == 1 || code == kCodeOutOfMemory) return rt.out_of_memory;
  if (code == 204) return rt.invalid_pointer;
  if (std::exception_ptr fixed = FixedFailureForCode(code)) return fixed;
  return std::make_exception_ptr(EInOutError(InOutMessage(code), code));
}

// Stores without looking at what is there, so it is for failed calls only: an error of 0 would
// wipe out a pending code.
void SetIoErrorFromOs(Runtime& rt, OsError error) {
  rt.LastIoError = IoCodeFromOsError(error);
}

[[gnu::hot]]
void CheckIo(Runtime& rt) {
  if (rt.LastIoError == 0) return;
  const std::uint16_t code = rt.LastIoError;
  // Cleared before the raise, which does not come back here. Left set, the code would silence the
  // console streams, which do nothing while one is pending, and the failure could not be reported.
  rt.LastIoError = 0;
  Raise(FailureForIoCode(rt, code));
}

bool ClearIo(Runtime& rt) {
  const bool pending = rt.LastIoError != 0;
  rt.LastIoError = 0;
  return pending;
}

// Leaves `LastIoError` as it is, unlike CheckIo; a code pending at this point stays pending.
void RaiseOutOfMemory(Runtime& rt) { Raise(rt.out_of_memory); }

}  // namespace tolvane
