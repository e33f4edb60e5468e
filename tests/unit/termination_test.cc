/*
 * Drives each way the program can end against a fake platform: a normal end, an unhandled failure,
 * a run-time error, exhausted memory and a processor fault. The fake turns the process's exit into
 * a thrown FakeProcessExit, so a test can read the status and then look at what was written, and
 * in which order. Text passes through the runtime's buffered streams into the fake's console, and
 * its calls list records each write by its length. The memory handlers are global to the process,
 * so the runtime that is started decides what they do.
 */
#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "rt/console_stream.h"
#include "rt/failures.h"
#include "rt/io_result.h"
#include "rt/os_error.h"
#include "rt/raise.h"
#include "rt/runtime.h"
#include "rt/termination.h"
#include "support/fake_run_test.h"

namespace tolvane {

// A class object that is no `std::exception` at all.
struct ForeignObject {};

namespace {

using Call = FakePlatform::Call;

constexpr Handle kOut = FakePlatform::kStdOut;
constexpr Handle kErr = FakePlatform::kStdErr;

// The frames are stored in the order given, the nearest caller first in the report. The list must
// fit in trace.frames.
RaiseTrace TraceOf(std::uintptr_t address, const std::vector<std::uintptr_t>& frames) {
  RaiseTrace trace;
  trace.address = address;
  for (const std::uintptr_t frame : frames) trace.frames[trace.frame_count++] = frame;
  return trace;
}

// The template keeps the failure's own class: make_exception_ptr copies by static type, so a
// parameter of a base class would lose the name that the report prints. The trace has to be set
// before that copy is made.
template <class Failure>
std::exception_ptr WithTrace(Failure failure, const RaiseTrace& trace) {
  failure.SetTrace(trace);
  return std::make_exception_ptr(failure);
}

// Volatile, so that the write after the recursive call must really happen and the call cannot
// become a jump that reuses the frame.
volatile int depth_reached;

// Raises through CheckIo from `depth` calls down, each call a frame of its own.
[[gnu::noinline]] void FailDeepDown(Runtime& rt, int depth) {
  if (depth > 0) {
    FailDeepDown(rt, depth - 1);
    depth_reached = depth;  // not a tail call: the frame stays
    return;
  }
  // Stands in for a failed operation: CheckIo turns the pending code into a raised failure, here
  // at the innermost frame.
  rt.LastIoError = kCodeDiskFull;
  CheckIo(rt);
}

// The search goes on one character after each match's start, so overlapping matches would count
// too.
int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The runtime is not started by the fixture: a test calls Start() itself, or goes through
// StartAndRun, which does it as part of what is tested.
class TerminationTest : public FakeRunTest {
 protected:
  TerminationTest() : FakeRunTest(false) {}

  // Runs an end of the program and gives the status handed to the platform.
  template <class End>
  int StatusOf(End end) {
    // Only FakeProcessExit is caught. An end that returns normally fails the test and gives -1,
    // while any other exception goes on to the test framework.
    try {
      end();
    } catch (const FakeProcessExit& exit) {
      return exit.status;
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
  }

  // The unhandled-failure report of `failure`, as written on standard error.
  const std::string& ReportOf(const std::exception_ptr& failure) {
    // Reports without ending the program, so the caller can go on to check the fake. The result
    // refers to the live console text, which later writes would extend.
    ReportUnhandledFailure(rt_, failure);
    return fake_.console[kErr];
  }
};

TEST_F(TerminationTest, ReportShowsTheFailureItsAddressItsFramesAndAnEmptyLine) {
  Start();
  // Addresses are shown as eight hexadecimal digits, cut to their low 32 bits: 0x1234567890
  // appears as $34567890. The first line is 45 characters and its line end 2 more, hence the first
  // write of 47 bytes.
  const auto failure = WithTrace(EInOutError("Disk Full", 101),
                                 TraceOf(0x0012ABCD, {0x1000, 0xDEADBEEF, 0x1234567890}));
  EXPECT_EQ(ReportOf(failure),
            "An unhandled exception occurred at $0012ABCD:\r\n"
            "EInOutError: Disk Full\r\n"
            "  $0012ABCD\r\n"
            "  $00001000\r\n"
            "  $DEADBEEF\r\n"
            "  $34567890\r\n"
            "\r\n");
  // Each line goes out as soon as it ends.
  EXPECT_EQ(fake_.console_writes[kErr], (std::vector<std::int32_t>{47, 24, 13, 13, 13, 13, 2}));
  EXPECT_EQ(fake_.console[kOut], "");
}

TEST_F(TerminationTest, ReportLineTwoNamesWhatWasRaised) {
  struct Row {
    const char* what;
    std::exception_ptr failure;
    std::string line2;
  };
  // ForeignObject is declared outside the unnamed namespace so that its printed name is plain
  // tolvane::ForeignObject. The int has no class name to print, hence its different wording.
  const Row rows[] = {
      {"Exception", std::make_exception_ptr(EConvertError("\"x\" is an invalid integer")),
       "EConvertError: \"x\" is an invalid integer"},
      {"empty message", std::make_exception_ptr(EInOutError("", 0)), "EInOutError: "},
      {"std::exception", std::make_exception_ptr(std::runtime_error("lost")),
       "Exception object std::runtime_error is not of class Exception."},
      {"other class", std::make_exception_ptr(ForeignObject{}),
       "Exception object tolvane::ForeignObject is not of class Exception."},
      {"no class", std::make_exception_ptr(42), "Exception object is not a valid class."},
  };
  for (const Row& row : rows) {
    // A fresh run for each row, since the console text accumulates and line two is looked for from
    // the start of the report.
    FakeRun run;
    ReportUnhandledFailure(run.rt, row.failure);
    const std::string& report = run.fake.console[kErr];
    const std::size_t line2 = report.find("\r\n") + 2;
    EXPECT_EQ(report.substr(line2, report.find("\r\n", line2) - line2), row.line2) << row.what;
  }
}

TEST_F(TerminationTest, ReportConvertsOnlyTheMessageWhenTheConsolePageDiffers) {
  // The message's three characters take six bytes in code page 932 and nine in UTF-8. With no
  // frames in the trace, only the address itself is listed.
  Start(932, 65001);
  // "エラー" in Shift_JIS; the console gets it in UTF-8.
  const auto failure = WithTrace(EConvertError("\x83\x47\x83\x89\x81\x5b"), TraceOf(0xAB, {}));
  EXPECT_EQ(ReportOf(failure),
            "An unhandled exception occurred at $000000AB:\r\n"
            "EConvertError: \xe3\x82\xa8\xe3\x83\xa9\xe3\x83\xbc\r\n"
            "  $000000AB\r\n"
            "\r\n");
}

TEST_F(TerminationTest, RaiseRecordsAtMost16CallingFramesAndTheReportShowsThemAll) {
  Start();
  std::exception_ptr failure;
  try {
    // Thirty levels are more than a trace can hold, so the recording has to stop at its limit.
    FailDeepDown(rt_, 30);
  } catch (...) {
    failure = std::current_exception();
  }
  ASSERT_TRUE(failure);
  const std::string& report = ReportOf(failure);
  // The extra one is the failure's own address, listed above its frames. The address in the first
  // line follows "at " and is not counted.
  EXPECT_EQ(CountOf(report, "\r\n  $"), 1 + RaiseTrace::kMaxFrames);
  EXPECT_TRUE(report.ends_with("\r\n\r\n"));
}

TEST_F(TerminationTest, EndProgramFlushesStandardOutputThenErrorAndReleasesStateLast) {
  Start();
  int writes_before_release = -1;
  // Counts the writes made by the time the state is released: 2 means both streams were already
  // flushed, so text that depends on that state is out first.
  rt_.release_program_state = [&] { writes_before_release = fake_.CountCalls(Call::kWriteFile); };
  WriteBytes(rt_, rt_.OutStream, "out");
  WriteBytes(rt_, rt_.ErrStream, "errs");
  EXPECT_EQ(StatusOf([&] { EndProgram(rt_, 1); }), 1);
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"WriteFile 3", "WriteFile 4"}));
  EXPECT_EQ(fake_.console[kOut], "out");
  EXPECT_EQ(fake_.console[kErr], "errs");
  EXPECT_EQ(writes_before_release, 2);
}

TEST_F(TerminationTest, RunTimeErrorIsReportedWithAtMostNineFramesAndEndsWithItsNumber) {
  Start();
  WriteBytes(rt_, rt_.OutStream, "out");
  // Eleven frames are given and nine are shown: the list ends at $00000019, and 0x1A and 0x1B are
  // left out.
  const RaiseTrace trace =
      TraceOf(0x00401A2B, {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B});
  EXPECT_EQ(StatusOf([&] { EndWithRunTimeError(rt_, 203, trace); }), 203);
  EXPECT_EQ(fake_.console[kErr],
            "Runtime error 203 at $00401A2B\r\n"
            "  $00401A2B\r\n"
            "  $00000011\r\n  $00000012\r\n  $00000013\r\n  $00000014\r\n  $00000015\r\n"
            "  $00000016\r\n  $00000017\r\n  $00000018\r\n  $00000019\r\n"
            "\r\n");
  // Standard output is flushed after the report, at the end.
  EXPECT_EQ(fake_.calls.back(), "WriteFile 3");
  EXPECT_EQ(fake_.console[kOut], "out");
}

TEST_F(TerminationTest, TopLevelCatchRunsCleanupFirstThenReportsAndEndsWith217) {
  const int status = StatusOf([&] {
    StartAndRun(rt_, [&] {
      try {
        rt_.LastIoError = 5;
        CheckIo(rt_);
      } catch (...) {
        WriteBytes(rt_, rt_.OutStream, "cleanup");
        EndLine(rt_, rt_.OutStream);
        // Rethrows the same object, so the report still has the message and the trace recorded
        // when CheckIo raised it.
        throw;
      }
    });
  });
  EXPECT_EQ(status, kStatusUnhandledFailure);
  EXPECT_EQ(fake_.console[kOut], "cleanup\r\n");
  // Nine bytes are "cleanup" and its line end. Had the report been written before the stack
  // unwound, its first line would be the first call.
  EXPECT_EQ(fake_.calls.front(), "WriteFile 9");  // the cleanup's line came first
  const std::string& report = fake_.console[kErr];
  EXPECT_TRUE(report.starts_with("An unhandled exception occurred at $")) << report;
  EXPECT_NE(report.find(":\r\nEInOutError: Access denied\r\n  $"), std::string::npos) << report;
}

TEST_F(TerminationTest, TopLevelCatchEndsNormallyWithStatus0AndNoReport) {
  EXPECT_EQ(StatusOf([&] { StartAndRun(rt_, [] {}); }), 0);
  EXPECT_EQ(fake_.console[kErr], "");
}

TEST_F(TerminationTest, UnwritableReportStillEndsWith217) {
  // Every write to standard error fails, from the first one on. The failed report must neither
  // raise a failure of its own nor change the status.
  fake_.Fail(Call::kWriteFile, 1, kErrorInvalidHandle, true, kErr);
  EXPECT_EQ(StatusOf([&] { StartAndRun(rt_, [&] { RaiseNew(EThreadError("x")); }); }),
            kStatusUnhandledFailure);
  EXPECT_EQ(fake_.console[kErr], "");
}

TEST_F(TerminationTest, MemoryExhaustedBeforeTheFailureTypesAreReadyIsRunTimeError203) {
  Start();
  // As during start-up, before the pre-built failure is made.
  rt_.out_of_memory_object = nullptr;
  // With both the object and its pointer gone, the handler has nothing to raise and must end the
  // program with a run-time error instead.
  rt_.out_of_memory = nullptr;
  EXPECT_EQ(StatusOf([] { std::get_new_handler()(); }), 203);
  EXPECT_TRUE(fake_.console[kErr].starts_with("Runtime error 203 at $")) << fake_.console[kErr];
  EXPECT_TRUE(fake_.console[kErr].ends_with("\r\n\r\n"));
}

// The terminate handler is called directly, not through std::terminate, which would abort when
// FakeProcessExit is thrown out of the handler.
TEST_F(TerminationTest, MemoryExhaustedAfterwardsIsThePrebuiltOutOfMemory) {
  Start();
  EXPECT_EQ(TextOfRaised([] { std::get_new_handler()(); }),
            (FailureText{"EOutOfMemory", "Out of memory"}));
  // Where even the failure could not be raised, the C++ run-time's last call reports it.
  EXPECT_EQ(StatusOf([] { std::get_terminate()(); }), kStatusUnhandledFailure);
  const std::string& report = fake_.console[kErr];
  EXPECT_NE(report.find(":\r\nEOutOfMemory: Out of memory\r\n  $"), std::string::npos) << report;
}

TEST_F(TerminationTest, StopRuntimeTakesBackTheHandlersOfItsRuntimeOnly) {
  Start();
  const std::new_handler installed = std::get_new_handler();
  ASSERT_NE(installed, nullptr);
  FakePlatform other_platform;
  Runtime other(other_platform);
  // This runtime was never started, so the handlers in place are not its own and stopping it must
  // leave them alone.
  StopRuntime(other);
  EXPECT_EQ(std::get_new_handler(), installed);
  StopRuntime(rt_);
  EXPECT_EQ(std::get_new_handler(), nullptr);
}

TEST_F(TerminationTest, ProcessorFaultsBecomeTheirFailureAtTheFaultingInstruction) {
  Start();
  ASSERT_NE(fake_.fault_handler, nullptr);
  struct Row {
    ProcessorFault fault;
    FailureText failure;
  };
  const Row rows[] = {
      {ProcessorFault::kAccessViolation, {"EAccessViolation", "Access violation"}},
      {ProcessorFault::kBusError, {"EBusError", "Bus error or misaligned data access"}},
      {ProcessorFault::kIllegalInstruction, {"EPrivilege", "Privileged instruction"}},
      {ProcessorFault::kPrivilegedInstruction, {"EPrivilege", "Privileged instruction"}},
      {ProcessorFault::kIntegerDivideByZero, {"EDivByZero", "Division by zero"}},
      {ProcessorFault::kIntegerOverflow, {"EIntOverflow", "Arithmetic overflow"}},
      {ProcessorFault::kFloatDivideByZero, {"EZeroDivide", "Floating point division by zero"}},
      {ProcessorFault::kFloatOverflow, {"EOverflow", "Floating point overflow"}},
      {ProcessorFault::kFloatUnderflow, {"EUnderflow", "Floating point underflow"}},
      {ProcessorFault::kFloatInvalid, {"EInvalidOp", "Invalid floating point operation"}},
      {ProcessorFault::kStackOverflow, {"EStackOverflow", "Stack overflow"}},
  };
  for (const Row& row : rows) {
    const FaultReport report{row.fault, 0x5A5A5A};
    // Set back for each row, so an address left by an earlier row cannot pass for this one's. It
    // stays 0 if the failure is not an Exception.
    std::uintptr_t failure_address = 0;
    // A handler of Exception takes it like any other failure.
    const FailureText seen = TextOfRaised([&] {
      try {
        // Called as the platform would on a fault. It leaves by raising, and the failure must
        // carry the address from the report, not the place in the handler where it was raised.
        fake_.fault_handler(report);
      } catch (const Exception& e) {
        failure_address = e.Trace().address;
        // Passed on so that TextOfRaised can read the class and message of the same failure.
        throw;
      }
    });
    EXPECT_EQ(seen, row.failure);
    EXPECT_EQ(failure_address, report.address) << row.failure;
  }
}

}  // namespace
}  // namespace tolvane
