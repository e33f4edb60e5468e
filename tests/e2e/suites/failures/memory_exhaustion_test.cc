// Memory that runs out at any moment of a run, from the program's first allocation to its
// last: a preloaded allocator refuses every allocation from the Nth on, and a tiny
// address-space limit leaves the program almost nothing. Whatever the moment, the run ends
// the program's own way (the run-time error 203 while the failure types are not ready, the
// one `EOutOfMemory` afterwards), never through the C++ run-time's abort.

#include <regex>
#include <string>

#include "e2e/runner/harness.h"

namespace tolvane::e2e {
namespace {

constexpr const char* kCopiedCount = "3000";

// The endings a run short of memory may have, counted over a whole sweep.
struct Endings {
  int run_time_error = 0;     // before the failure types are ready: 203 and its report
  int unhandled_failure = 0;  // the pre-built failure reached the top-level catch: 217
  int copy_phase = 0;         // the copy phase caught it: its line and the report, status 0
  int complete = 0;           // nothing the run needed was refused
};

// Counts the ending of `result` in `endings`, or fails the test when it is none of them.
void CountEnding(const RunResult& result, const std::string& what, Endings& endings) {
  static const std::regex kRunTimeErrorReport(
      "Runtime error 203 at \\$([0-9A-F]{8})\r\n"
      "  \\$\\1\r\n"
      "(  \\$[0-9A-F]{8}\r\n){0,9}"
      "\r\n");
  static const std::regex kOutOfMemoryReport(
      "An unhandled exception occurred at \\$([0-9A-F]{8}):\r\n"
      "EOutOfMemory: Out of memory\r\n"
      "  \\$\\1\r\n"
      "(  \\$[0-9A-F]{8}\r\n){0,16}"
      "\r\n");
  if (result.status == 203 && result.out.empty() &&
      std::regex_match(result.err, kRunTimeErrorReport)) {
    ++endings.run_time_error;
  } else if (result.status == 217 && std::regex_match(result.err, kOutOfMemoryReport)) {
    ++endings.unhandled_failure;
  } else if (result.status == 0 && result.err.empty() &&
             result.out == ErrorLine("Out of memory") + IncompleteLine("0")) {
    ++endings.copy_phase;
  } else if (result.status == 0 && result.err.empty() &&
             result.out == CompleteLine(kCopiedCount)) {
    ++endings.complete;
  } else {
    ADD_FAILURE() << what << ": status " << result.status << "\nout: " << result.out
                  << "\nerr: " << result.err;
  }
}

// Against this machine's release build alone: the failing allocator and the address-space
// limit are Linux's, and an AddressSanitizer build can neither take a preloaded allocator
// nor start under an address-space limit.
class ReleaseBuildMemoryExhaustionTest : public E2eTest {
 protected:
  void SetUp() override {
    source_ = RandomBytes(3000, 9);
    WriteFile("src.bin", source_);
  }

  // One run short of memory; the destination is either untouched or created, and any
  // bytes in it are the source's.
  RunResult RunShort(const RunOptions& options) {
    std::remove(Path("dst.bin").c_str());
    const RunResult result = Run({"src.bin", "dst.bin", "1K"}, options);
    if (Exists("dst.bin")) {
      const std::string copied = ReadFile("dst.bin");
      EXPECT_EQ(copied, source_.substr(0, copied.size()));
    }
    return result;
  }

  std::string source_;
};

TEST_F(ReleaseBuildMemoryExhaustionTest, EveryAllocationRefusedFromAnyOnEndsTheProgramsOwnWay) {
  constexpr long kMostAllocations = 2000;
  Endings endings;
  long first_untouched = 0;
  for (long n = 1; n <= kMostAllocations && first_untouched == 0; ++n) {
    const std::string mark = Path("refused");
    std::remove(mark.c_str());
    RunOptions options;
    options.env = {{"LD_PRELOAD", TOLVANE_FAILING_ALLOCATION},
                   {"TOLVANE_FAIL_ALLOCATION", std::to_string(n)},
                   {"TOLVANE_FAILED_ALLOCATION_MARK", mark}};
    const RunResult result = RunShort(options);
    if (!Exists(mark)) first_untouched = n;
    CountEnding(result, "allocations refused from number " + std::to_string(n), endings);
    if (HasFailure()) break;
  }
  // The sweep reached the run that needed fewer allocations, and it completed.
  EXPECT_NE(first_untouched, 0);
  EXPECT_EQ(endings.complete, 1);
  // Refusals came both before and after the failure types were ready.
  EXPECT_GT(endings.run_time_error, 0);
  EXPECT_GT(endings.unhandled_failure + endings.copy_phase, 0);
}

TEST_F(ReleaseBuildMemoryExhaustionTest, TinyAddressSpaceEndsTheProgramsOwnWay) {
  Endings endings;
  // From a space too small for the program to start at all up to one it copies in.
  for (rlim_t limit = 1u << 20; limit <= (64u << 20) && endings.complete == 0;
       limit += 32u << 10) {
    RunOptions options;
    options.address_space_limit = limit;
    const RunResult result = RunShort(options);
    // The system's loader, not the program, gives up when the program's libraries do not
    // fit; the program has not started yet.
    if (result.status == 127 && result.out.empty()) continue;
    CountEnding(result, "address space of " + std::to_string(limit) + " bytes", endings);
    if (HasFailure()) break;
  }
  EXPECT_EQ(endings.complete, 1);
  // Between too little to start and enough to copy, the program ran out itself.
  EXPECT_GT(endings.run_time_error + endings.unhandled_failure + endings.copy_phase, 0);
}

}  // namespace
}  // namespace tolvane::e2e
