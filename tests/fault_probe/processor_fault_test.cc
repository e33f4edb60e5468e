// Processor faults in a real process: the probe runs the program's start-up and top-level
// catch and faults on request; these tests read its report, its output and its status.
//
// The probe is the one built beside these tests, or the one TOLVANE_E2E_COMMAND names,
// after a command prefix where it needs one (the release build's probe; the arm64 build's
// under qemu).
//
// In the sanitizer build the probe runs with the sanitizers' default signal handling: they
// install their handlers before the program starts, and the program's own, installed at
// start-up, replace them. Only `allow_user_segv_handler` is set, in case the environment
// says otherwise. The probe's faulting functions carry no sanitizer checks, so the fault
// itself is what stops them.

#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/addr2line.h"

extern char** environ;

namespace {

struct ProbeRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The probe with its command prefix, if any: the last word is the probe itself.
const std::vector<std::string>& ProbeCommand() {
  static const std::vector<std::string> words = [] {
    const char* command = std::getenv("TOLVANE_E2E_COMMAND");
    std::istringstream in(command != nullptr && *command != '\0' ? command
                                                                  : TOLVANE_FAULT_PROBE);
    std::vector<std::string> split;
    for (std::string word; in >> word;) split.push_back(word);
    return split;
  }();
  return words;
}

const std::string& ProbePath() { return ProbeCommand().back(); }

// The processor the probe was built for, from its ELF header.
Elf64_Half ProbeMachine() {
  Elf64_Ehdr header{};
  std::ifstream(ProbePath(), std::ios::binary)
      .read(reinterpret_cast<char*>(&header), sizeof header);
  return header.e_machine;
}

// Runs the probe with `args`, its standard output and error going to files.
ProbeRun RunProbe(const std::vector<std::string>& args) {
  char folder[] = "/tmp/tolvane-fault-XXXXXX";
  if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string out_path = std::string(folder) + "/out";
  const std::string err_path = std::string(folder) + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT, 0600);

  std::vector<std::string> words = ProbeCommand();
  words.insert(words.end(), args.begin(), args.end());
  const char* inherited = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> env{std::string("ASAN_OPTIONS=") + (inherited ? inherited : "") +
                               ":allow_user_segv_handler=1"};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("ASAN_OPTIONS=")) env.emplace_back(*entry);
  }
  std::vector<char*> argv, envp;
  for (std::string& word : words) argv.push_back(word.data());
  for (std::string& entry : env) envp.push_back(entry.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  ProbeRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadWhole(out_path);
  run.err = ReadWhole(err_path);
  std::filesystem::remove_all(folder);
  return run;
}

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

// The addr2line that reads the probe's processor: the host's own, or the cross one.
std::string Addr2line() {
  return ProbeMachine() == EM_AARCH64 ? "aarch64-linux-gnu-addr2line" : "addr2line";
}

bool HaveAddr2line() { return tolvane::HaveAddr2line(Addr2line()); }

// The function that addr2line finds at an address of the probe.
std::string FunctionAt(const std::string& address) {
  return tolvane::FunctionAt(ProbePath(), address, Addr2line());
}

struct Fault {
  const char* kind;
  const char* failure;   // line 2 of the report
  const char* function;  // where the probe faults
  const char* caller;    // the function that called it
};

const Fault kFaults[] = {
    {"segv", "EAccessViolation: Access violation", "WriteThroughNullPointer", "FaultOnRequest"},
    {"bus", "EBusError: Bus error or misaligned data access", "ReadPastTheEndOfAMappedFile",
     "FaultOnRequest"},
    {"ill", "EPrivilege: Privileged instruction", "RunAnIllegalInstruction",
     "CallThatNeverReturns"},
    {"div", "EDivByZero: Division by zero", "DivideByZero", "FaultOnRequest"},
    {"stack", "EStackOverflow: Stack overflow", "RecurseWithoutEnd", "RecurseWithoutEnd"},
};

// A 64-bit Arm processor has no fault for an integer division by zero (the quotient is
// 0), so that case is left out there.
std::vector<Fault> FaultsOfTheProbe() {
  std::vector<Fault> faults;
  for (const Fault& fault : kFaults) {
    if (ProbeMachine() != EM_AARCH64 || std::string_view(fault.kind) != "div") {
      faults.push_back(fault);
    }
  }
  return faults;
}

TEST(ProcessorFaultTest, EscapedFaultIsReportedAsItsFailureAndEndsWith217) {
  for (const Fault& fault : FaultsOfTheProbe()) {
    const ProbeRun run = RunProbe({fault.kind});
    EXPECT_EQ(run.status, 217) << fault.kind;
    EXPECT_EQ(run.out, "") << fault.kind;
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_GE(lines.size(), 4u) << fault.kind << "\n" << run.err;
    EXPECT_TRUE(lines[0].starts_with("An unhandled exception occurred at $")) << lines[0];
    EXPECT_EQ(lines[0].size(), 45u) << lines[0];
    EXPECT_EQ(lines[1], fault.failure);
    EXPECT_EQ(lines[2], "  $" + AddressOf(lines[0]).substr(0, 8));
    EXPECT_TRUE(run.err.ends_with("\r\n\r\n")) << fault.kind;
  }
}

TEST(ProcessorFaultTest, FaultCaughtByAHandlerOfExceptionLetsTheProgramGoOn) {
  for (const Fault& fault : FaultsOfTheProbe()) {
    const ProbeRun run = RunProbe({"caught", fault.kind});
    EXPECT_EQ(run.status, 0) << fault.kind;
    // The second fault is caught like the first: the handler is still in place.
    EXPECT_EQ(run.out, std::string(fault.failure) + "\r\n" + fault.failure + "\r\n");
    EXPECT_EQ(run.err, "") << fault.kind;
  }
}

TEST(ProcessorFaultTest, StackOverflowReportShowsSixteenCallingFrames) {
  const std::vector<std::string> lines = Lines(RunProbe({"stack"}).err);
  // The two report lines, the failure address, 16 frames and the empty line.
  ASSERT_EQ(lines.size(), 3u + 16u + 1u);
  EXPECT_EQ(lines.back(), "");
}

TEST(ProcessorFaultTest, ReportedAddressesResolveToTheFaultingFunctionAndItsCaller) {
  if (!HaveAddr2line()) GTEST_SKIP() << Addr2line() << " is not installed";
  for (const Fault& fault : FaultsOfTheProbe()) {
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

TEST(ProcessorFaultTest, CheckIoFailureAddressResolvesToCheckIo) {
  if (!HaveAddr2line()) GTEST_SKIP() << Addr2line() << " is not installed";
  const ProbeRun run = RunProbe({"io"});
  EXPECT_EQ(run.status, 217);
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_GE(lines.size(), 5u) << run.err;
  EXPECT_EQ(lines[1], "EInOutError: Access denied");
  EXPECT_EQ(FunctionAt(AddressOf(lines[2])), "tolvane::CheckIo(tolvane::Runtime&)\n");
}

}  // namespace
