/*
 * Follows a failure from a Windows error number to the exception a user reads. IoCodeFromOsError
 * turns the number into a 16-bit code, SetIoErrorFromOs stores that code in LastIoError, and
 * CheckIo raises the stored code's failure and clears it. FailureForIoCode picks the exception
 * type and message. The tables check the two translations apart and then together; the last tests
 * look at which object is raised and at the text of a failed integer parse.
 */
#include "rt/io_result.h"

#include <gtest/gtest.h>

#include <new>

#include "app/parse_integer.h"
#include "rt/failures.h"
#include "rt/runtime.h"
#include "support/fake_run_test.h"

namespace tolvane {
namespace {

class IoResultTest : public FakeRunTest {
 protected:
  // What the user reads for a Windows error number: its code's failure.
  FailureText ReadFor(OsError error) {
    return TextOf(FailureForIoCode(rt_, IoCodeFromOsError(error)));
  }

  // The object CheckIo raises for `code`, caught by reference.
  const Exception* RaisedObject(std::uint16_t code) {
    rt_.LastIoError = code;
    try {
      CheckIo(rt_);
    } catch (const Exception& e) {
      // The address outlives the handler only if something else still holds the exception, as with
      // the pre-built ones. Callers therefore compare the pointer and never read through it.
      return &e;
    }
    return nullptr;
  }
};

TEST_F(IoResultTest, WindowsErrorNumbersBecomeTheirCodes) {
  for (OsError n = 0; n <= 18; ++n) EXPECT_EQ(IoCodeFromOsError(n), n) << n;
  // The shift by 131 turns 19 into 150 and 31 into 162.
  for (OsError n = 19; n <= 31; ++n) EXPECT_EQ(IoCodeFromOsError(n), n + 131) << n;
  struct Row {
    OsError n;
    std::uint16_t code;
  };
  const Row rows[] = {
      {32, 5},         // ERROR_SHARING_VIOLATION
      {112, 101},      // ERROR_DISK_FULL
      {145, 5},        // ERROR_DIR_NOT_EMPTY
      {183, 5},        // ERROR_ALREADY_EXISTS
      {206, 3},        // ERROR_FILENAME_EXCED_RANGE
      {33, 33},        // any other number is kept
      {1167, 1167},
      {65535, 65535},
      {0x12345, 0x2345},  // above 65535 only the low 16 bits stay
      {0x80070005, 5},
  };
  for (const Row& row : rows) EXPECT_EQ(IoCodeFromOsError(row.n), row.code) << row.n;
}

// Cutting 0x10000 to 16 bits leaves 0, and code 0 means no failure, so CheckIo would let the error
// pass in silence. Such numbers become 162 instead, the code that 31 gets, while a true 0 still
// gives 0.
TEST_F(IoResultTest, NumberWhoseLow16BitsAreZeroStillLeavesAGeneralFailure) {
  for (const OsError n : {0x10000u, 0x20000u, 0xFFFF0000u}) {
    EXPECT_EQ(IoCodeFromOsError(n), 162) << n;  // as ERROR_GEN_FAILURE
    EXPECT_EQ(ReadFor(n), (FailureText{"EInOutError", "Unknown Run-Time error : 162"})) << n;
  }
}

// These codes choose their own exception type. The message is a fixed text: 212 keeps its literal
// %x, as no value is filled in. Codes 1 and 203 give the same failure.
TEST_F(IoResultTest, FixedCodesGiveTheirFailureTypeAndMessageUnchanged) {
  struct Row {
    std::uint16_t code;
    FailureText failure;
  };
  const Row rows[] = {
      {1, {"EOutOfMemory", "Out of memory"}},
      {203, {"EOutOfMemory", "Out of memory"}},
      {204, {"EInvalidPointer", "Invalid pointer operation"}},
      {200, {"EDivByZero", "Division by zero"}},
      {201, {"ERangeError", "Range check error"}},
      {202, {"EStackOverflow", "Stack overflow"}},
      {205, {"EOverflow", "Floating point overflow"}},
      {206, {"EUnderflow", "Floating point underflow"}},
      {207, {"EInvalidOp", "Invalid floating point operation"}},
      {208, {"EZeroDivide", "Floating point division by zero"}},
      {210, {"EObjectCheck", "Object reference is Nil"}},
      {211, {"EAbstractError", "Abstract method called"}},
      {212, {"EExternalException", "External exception %x"}},
      {214, {"EBusError", "Bus error or misaligned data access"}},
      {215, {"EIntOverflow", "Arithmetic overflow"}},
      {216, {"EAccessViolation", "Access violation"}},
      {217, {"EControlC", "Control-C hit"}},
      {218, {"EPrivilege", "Privileged instruction"}},
      {219, {"EInvalidCast", "Invalid type cast"}},
      {220, {"EVariantError", "Invalid variant type cast"}},
      {221, {"EVariantError", "Invalid variant operation"}},
      {222, {"EVariantError", "No variant method call dispatch"}},
      {223, {"EVariantError", "Variant array cannot be created"}},
      {224, {"EVariantError", "Variant doesn't contain an array"}},
      {225, {"EVariantError", "Variant array bounds error"}},
      {227, {"EAssertionFailed", "Assertion failed"}},
      {228, {"EIntfCastError", "Interface not supported"}},
      {229, {"ESafecallException", "Exception in safecall method"}},
      {231, {"EConvertError", "iconv error"}},
      {232, {"ENoThreadSupport", "Threads not supported. Recompile program with thread driver."}},
      {233, {"ESigQuit", "SIGQUIT signal received."}},
      {234,
       {"ENoWideStringSupport",
        "Widestring manager not available. Recompile program with appropriate manager."}},
      {235,
       {"ENoDynLibsSupport",
        "Dynamic libraries not supported. Recompile program with dynamic library driver."}},
      {236, {"EThreadError", "Thread error"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TextOf(FailureForIoCode(rt_, row.code)), row.failure) << row.code;
  }
}

// A code without a type of its own, even one in a gap such as 209, becomes EInOutError. Messages
// in plain words drop the number, so the exception also carries it in IoCode.
TEST_F(IoResultTest, OtherCodesGiveAnInOutErrorCarryingTheCode) {
  struct Row {
    std::uint16_t code;
    const char* message;
  };
  const Row rows[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "Access denied"},
      {6, "Invalid file handle"},
      {15, "Invalid drive specified"},
      {100, "Read past end of file"},
      {101, "Disk Full"},
      {102, "File not assigned"},
      {103, "File not open"},
      {104, "File not open for input"},
      {105, "File not open for output"},
      {106, "Invalid input"},
      // Padded to at least three digits, never cut.
      {8, "Unknown Run-Time error : 008"},
      {55, "Unknown Run-Time error : 055"},
      {152, "Unknown Run-Time error : 152"},
      {209, "Unknown Run-Time error : 209"},
      {226, "Unknown Run-Time error : 226"},
      {1167, "Unknown Run-Time error : 1167"},
      {65535, "Unknown Run-Time error : 65535"},
  };
  for (const Row& row : rows) {
    const std::exception_ptr failure = FailureForIoCode(rt_, row.code);
    EXPECT_EQ(TextOf(failure), (FailureText{"EInOutError", row.message})) << row.code;
    // An exception_ptr can't be looked into directly, so it is rethrown to reach IoCode. Another
    // type would pass this handler and fail the test.
    try {
      std::rethrow_exception(failure);
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.IoCode, row.code);
    }
  }
}

// Joins both steps and shows where they meet: Windows numbers 1 and 223 pass through unchanged and
// land on codes with a type of their own, so a file that is too large reads as a variant array
// error.
TEST_F(IoResultTest, CommonWindowsErrorsReadAsTheUserSeesThem) {
  struct Row {
    OsError n;
    std::uint16_t code;
    FailureText failure;
  };
  const auto io = [](const char* message) { return FailureText{"EInOutError", message}; };
  const Row rows[] = {
      {1, 1, {"EOutOfMemory", "Out of memory"}},  // ERROR_INVALID_FUNCTION
      {2, 2, io("File not found")},
      {3, 3, io("Invalid filename")},
      {5, 5, io("Access denied")},
      {8, 8, io("Unknown Run-Time error : 008")},
      {15, 15, io("Invalid drive specified")},
      {19, 150, io("Unknown Run-Time error : 150")},
      {21, 152, io("Unknown Run-Time error : 152")},
      {23, 154, io("Unknown Run-Time error : 154")},
      {27, 158, io("Unknown Run-Time error : 158")},
      {29, 160, io("Unknown Run-Time error : 160")},
      {30, 161, io("Unknown Run-Time error : 161")},
      {31, 162, io("Unknown Run-Time error : 162")},
      {32, 5, io("Access denied")},
      {33, 33, io("Unknown Run-Time error : 033")},
      {39, 39, io("Unknown Run-Time error : 039")},
      {53, 53, io("Unknown Run-Time error : 053")},
      {55, 55, io("Unknown Run-Time error : 055")},
      {59, 59, io("Unknown Run-Time error : 059")},
      {64, 64, io("Unknown Run-Time error : 064")},
      {87, 87, io("Unknown Run-Time error : 087")},
      {112, 101, io("Disk Full")},
      {121, 121, io("Unknown Run-Time error : 121")},
      {223, 223, {"EVariantError", "Variant array cannot be created"}},  // ERROR_FILE_TOO_LARGE
      {995, 995, io("Unknown Run-Time error : 995")},
      {1006, 1006, io("Unknown Run-Time error : 1006")},
      {1117, 1117, io("Unknown Run-Time error : 1117")},
      {1167, 1167, io("Unknown Run-Time error : 1167")},
      {1450, 1450, io("Unknown Run-Time error : 1450")},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IoCodeFromOsError(row.n), row.code) << row.n;
    EXPECT_EQ(ReadFor(row.n), row.failure) << row.n;
  }
}

TEST_F(IoResultTest, CheckIoRaisesOnceAndClearsTheCodeBeforeTheFailureTravels) {
  rt_.LastIoError = 101;
  EXPECT_EQ(TextOfRaised([&] { CheckIo(rt_); }), (FailureText{"EInOutError", "Disk Full"}));
  EXPECT_EQ(rt_.LastIoError, 0);
  // With the code back at 0 a second check is quiet, so a handler that calls CheckIo doesn't meet
  // the same failure again.
  EXPECT_NO_THROW(CheckIo(rt_));
}

// The stored value is the code and not the system's number: 21 is kept as 21 + 131 = 152. The
// second call overwrites it, so the latest failure is the one CheckIo would raise.
TEST_F(IoResultTest, SetIoErrorFromOsStoresTheTranslatedCodeAndALaterFailureWins) {
  SetIoErrorFromOs(rt_, 21);
  EXPECT_EQ(rt_.LastIoError, 152);
  SetIoErrorFromOs(rt_, 112);
  EXPECT_EQ(rt_.LastIoError, 101);
}

// Addresses are compared, since a new object with the same text would look equal. Codes 1 and 203
// lead to one out-of-memory object and 204 to another.
TEST_F(IoResultTest, HeapFailuresAreThePreBuiltObjectsEveryTime) {
  const Exception* out_of_memory = RaisedObject(203);
  ASSERT_NE(out_of_memory, nullptr);
  EXPECT_EQ(RaisedObject(203), out_of_memory);
  EXPECT_EQ(RaisedObject(1), out_of_memory);
  EXPECT_EQ(TextOf(rt_.out_of_memory), (FailureText{"EOutOfMemory", "Out of memory"}));
  const Exception* invalid_pointer = RaisedObject(204);
  ASSERT_NE(invalid_pointer, nullptr);
  EXPECT_EQ(RaisedObject(204), invalid_pointer);
  EXPECT_NE(invalid_pointer, out_of_memory);
  // Other codes build a new failure each time.
  EXPECT_NE(RaisedObject(101), nullptr);
}

// operator new calls the installed handler when it can't get memory, and an exception thrown there
// leaves before std::bad_alloc is raised. Calling the handler directly tests this without using up
// memory; the last check ties the result to the object that code 203 raises.
TEST_F(IoResultTest, MemoryExhaustionRaisesThePreBuiltOutOfMemoryNeverBadAlloc) {
  const std::new_handler on_exhaustion = std::get_new_handler();
  ASSERT_NE(on_exhaustion, nullptr);
  const Exception* raised = nullptr;
  try {
    on_exhaustion();
  } catch (const EOutOfMemory& e) {
    raised = &e;
  }
  EXPECT_EQ(raised, RaisedObject(203));
}

// Leading digits are not enough: the x makes the whole text fail, and the message quotes all of
// it.
TEST_F(IoResultTest, ConvertErrorQuotesTheRejectedText) {
  EXPECT_EQ(TextOfRaised([] { ParseInteger("12x"); }),
            (FailureText{"EConvertError", "\"12x\" is an invalid integer"}));
}

}  // namespace
}  // namespace tolvane
