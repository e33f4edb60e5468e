// Processor faults in a real process: the probe runs the program's start-up and top-level
// catch and faults on request; these tests run it through the end-to-end harness and read
// its report, its output and its status.
//
// The probe is the one built beside these tests, or the one TOLVANE_E2E_COMMAND names,
// after a command prefix where it needs one (the release build's probe; the arm64 and armhf
// builds' under qemu; the Windows builds' under Wine, the 64-bit one's also from a copy
// loaded high above 4 GiB).
//
// In the sanitizer build the probe runs with the sanitizers' default signal handling: they
// install their handlers before the program starts, and the program's own, installed at
// start-up, replace them. Only `allow_user_segv_handler` is set, in case the environment
// says otherwise. The probe's faulting functions carry no sanitizer checks, so the fault
// itself is what stops them.

#include <elf.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/runner/harness.h"
#include "e2e/runner/pe_image.h"
#include "support/addr2line.h"

namespace tolvane::e2e {
namespace {

// The processor a Linux probe was built for, from its ELF header.
Elf64_Half ProbeMachine() {
  Elf64_Ehdr header{};
  std::ifstream(ProgramPath(), std::ios::binary)
      .read(reinterpret_cast<char*>(&header), sizeof header);
  return header.e_machine;
}

class ProcessorFaultTest : public E2eTest {
 protected:
  // Runs the probe, or a copy of it, with `args`.
  RunResult RunProbe(const std::vector<std::string>& args,
                     const std::optional<std::string>& copy = std::nullopt) {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    return Run(args, {.env = {{"ASAN_OPTIONS", std::string(inherited ? inherited : "") +
                                                   ":allow_user_segv_handler=1"}},
                      .program = copy});
  }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The hexadecimal digits of a report's address line ("  $0012ABCD").
std::string AddressOf(const std::string& line) { return line.substr(line.find('$') + 1); }

// The Windows probe's layout: its preferred base, which its addresses are offsets from.
std::optional<PeLayout> WindowsProbeLayout() {
  return TestingWindowsBuild() ? ReadPeLayout(ProgramPath()) : std::nullopt;
}

// The addr2line that reads the probe's processor: the host's own, or the cross one.
std::string Addr2line() {
  if (const std::optional<PeLayout> layout = WindowsProbeLayout()) {
    return WindowsAddr2line(layout->is_64bit);
  }
  switch (ProbeMachine()) {
    case EM_AARCH64: return "aarch64-linux-gnu-addr2line";
    case EM_ARM: return "arm-linux-gnueabihf-addr2line";
    default: return "addr2line";
  }
}

bool HaveAddr2line() { return tolvane::HaveAddr2line(Addr2line()); }

// The function that addr2line finds at an address of the probe's report.
std::string FunctionAt(const std::string& address) {
  const std::optional<PeLayout> layout = WindowsProbeLayout();
  return tolvane::FunctionAt(ProgramPath(), address, Addr2line(),
                             layout ? layout->image_base : 0);
}

struct Fault {
  const char* kind;
  const char* failure;   // line 2 of the report
  const char* function;  // where the probe faults
  const char* caller;    // the function that called it; none where the report has no frames
  bool catchable;        // a handler of Exception catches it
  // The report's lines, the empty last one included, where the test knows their number.
  std::optional<std::size_t> report_lines;
};

// The faults of the Linux builds. Arm processors have no fault for an integer division by
// zero, so that case is left out there: on arm64 the quotient is 0; on armhf a library
// routine divides and calls raise(SIGFPE) itself, a signal sent by a call, from code that
// cannot be unwound, and no fault of an instruction. The report of a
// stack overflow shows its two lines, the failure address, 16 calling frames and the empty
// line.
std::vector<Fault> LinuxFaults() {
  const Fault faults[] = {
      {"segv", "EAccessViolation: Access violation", "WriteThroughNullPointer",
       "FaultOnRequest", true, std::nullopt},
      {"bus", "EBusError: Bus error or misaligned data access", "ReadPastTheEndOfAMappedFile",
       "FaultOnRequest", true, std::nullopt},
      {"ill", "EPrivilege: Privileged instruction", "RunAnIllegalInstruction",
       "CallThatNeverReturns", true, std::nullopt},
      {"div", "EDivByZero: Division by zero", "DivideByZero", "FaultOnRequest", true,
       std::nullopt},
      {"stack", "EStackOverflow: Stack overflow", "RecurseWithoutEnd", "RecurseWithoutEnd", true,
       3u + 16u + 1u},
  };
  std::vector<Fault> kept;
  for (const Fault& fault : faults) {
    const bool arm = ProbeMachine() == EM_AARCH64 || ProbeMachine() == EM_ARM;
    if (!arm || std::string_view(fault.kind) != "div") {
      kept.push_back(fault);
    }
  }
  return kept;
}

// The faults of the Windows build, caught by the system's exception dispatch. The
// overflowed stack leaves nothing to unwind: reported at once, without frames, and no
// handler catches it.
std::vector<Fault> WindowsFaults() {
  return {
      {"segv", "EAccessViolation: Access violation", "WriteThroughNullPointer", "FaultOnRequest",
       true, std::nullopt},
      {"ill", "EPrivilege: Privileged instruction", "RunAnIllegalInstruction",
       "CallThatNeverReturns", true, std::nullopt},
      {"div", "EDivByZero: Division by zero", "DivideByZero", "FaultOnRequest", true,
       std::nullopt},
      {"stack", "EStackOverflow: Stack overflow", "RecurseWithoutEnd", nullptr, false, 4u},
  };
}

std::vector<Fault> FaultsOfTheProbe() {
  return TestingWindowsBuild() ? WindowsFaults() : LinuxFaults();
}

TEST_F(ProcessorFaultTest, EscapedFaultIsReportedAsItsFailureAndEndsWith217) {
  for (const Fault& fault : FaultsOfTheProbe()) {
    SCOPED_TRACE(fault.kind);
    const RunResult run = RunProbe({fault.kind});
    EXPECT_EQ(run.status, 217);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_GE(lines.size(), 4u) << run.err;
    EXPECT_TRUE(lines[0].starts_with("An unhandled exception occurred at $")) << lines[0];
    EXPECT_EQ(lines[0].size(), 45u) << lines[0];
    EXPECT_EQ(lines[1], fault.failure);
    EXPECT_EQ(lines[2], "  $" + AddressOf(lines[0]).substr(0, 8));
    EXPECT_EQ(lines.back(), "");
    EXPECT_TRUE(run.err.ends_with("\r\n\r\n"));
    if (fault.report_lines) {
      EXPECT_EQ(lines.size(), *fault.report_lines) << run.err;
    }
  }
}

TEST_F(ProcessorFaultTest, FaultCaughtByAHandlerOfExceptionLetsTheProgramGoOn) {
  for (const Fault& fault : FaultsOfTheProbe()) {
    SCOPED_TRACE(fault.kind);
    const RunResult run = RunProbe({"caught", fault.kind});
    if (fault.catchable) {
      // The second fault is caught like the first: the handler is still in place.
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, std::string(fault.failure) + "\r\n" + fault.failure + "\r\n");
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.status, 217);
      EXPECT_EQ(run.out, "");
    }
  }
}

// Addresses in the Linux builds, resolved with addr2line as a user would.
using LinuxProcessorFaultTest = ProcessorFaultTest;

TEST_F(LinuxProcessorFaultTest, ReportedAddressesResolveToTheFaultingFunctionAndItsCaller) {
  if (!HaveAddr2line()) GTEST_SKIP() << Addr2line() << " is not installed";
  for (const Fault& fault : LinuxFaults()) {
    const std::vector<std::string> lines = Lines(RunProbe({fault.kind}).err);
    ASSERT_GE(lines.size(), 5u) << fault.kind;
    EXPECT_NE(FunctionAt(AddressOf(lines[2])).find(fault.function), std::string::npos)
        << fault.kind;
    // The calling frames start at the faulting one's caller, not in the signal handler,
    // also where the call was the caller's last instruction.
    EXPECT_NE(FunctionAt(AddressOf(lines[3])).find(fault.caller), std::string::npos)
        << fault.kind;
  }
}

// Addresses in the 64-bit Windows build: offsets from wherever the image lies, resolved
// with the probe's debug information at its preferred base. They must be the same from a
// copy loaded high above 4 GiB, as Windows' address space layout randomisation places the
// image (e2e/runner/pe_image.h), where also the fault handler must still take the fault as the
// program's own.
using Windows64ProcessorFaultTest = ProcessorFaultTest;

TEST_F(Windows64ProcessorFaultTest, ReportedAddressesResolveToTheFaultingFunctionAtEitherBase) {
  const std::optional<PeLayout> layout = WindowsProbeLayout();
  ASSERT_TRUE(layout.has_value() && layout->is_64bit) << ProgramPath() << " is no 64-bit probe";
  if (!HaveAddr2line()) GTEST_SKIP() << Addr2line() << " is not installed";
  const std::optional<std::string> copies[] = {
      std::nullopt, WriteRebasedCopy(ProgramPath(), Path("high"), kHighImageBase)};
  for (const std::optional<std::string>& copy : copies) {
    for (const Fault& fault : WindowsFaults()) {
      SCOPED_TRACE(std::string(fault.kind) + (copy ? " from the copy at the high base" : ""));
      const RunResult run = RunProbe({fault.kind}, copy);
      EXPECT_EQ(run.status, 217);
      const std::vector<std::string> lines = Lines(run.err);
      ASSERT_GE(lines.size(), 4u) << run.err;
      EXPECT_EQ(lines[1], fault.failure);
      EXPECT_NE(FunctionAt(AddressOf(lines[2])).find(fault.function), std::string::npos)
          << run.err;
      if (fault.caller != nullptr) {
        ASSERT_GE(lines.size(), 5u) << run.err;
        EXPECT_NE(FunctionAt(AddressOf(lines[3])).find(fault.caller), std::string::npos)
            << run.err;
      }
    }
  }
}

TEST_F(LinuxProcessorFaultTest, CheckIoFailureAddressResolvesToCheckIo) {
  if (!HaveAddr2line()) GTEST_SKIP() << Addr2line() << " is not installed";
  const RunResult run = RunProbe({"io"});
  EXPECT_EQ(run.status, 217);
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_GE(lines.size(), 5u) << run.err;
  EXPECT_EQ(lines[1], "EInOutError: Access denied");
  EXPECT_EQ(FunctionAt(AddressOf(lines[2])), "tolvane::CheckIo(tolvane::Runtime&)\n");
}

}  // namespace
}  // namespace tolvane::e2e
