// What every run of a fault-injection campaign must show, whatever was injected: the
// destination is a beginning of the source, byte for byte; a verdict line, where one ends
// the output, is true ("完了" exactly when the sizes are equal, the count the real
// growth); the status is 0, or 217 after a failed write of standard output; and the next
// run without faults completes the copy.
//
// A campaign runs a fixed series in the test run; two environment variables, named by
// each campaign, set the number of runs and the seed of the series for longer runs.

#ifndef TOLVANE_TESTS_E2E_FAULT_CAMPAIGN_H_
#define TOLVANE_TESTS_E2E_FAULT_CAMPAIGN_H_

#include <cstdint>
#include <string>

#include "e2e/runner/harness.h"

namespace tolvane::e2e {

// The value of the environment variable `name` as a number, or `otherwise`.
std::uint64_t CampaignSetting(const char* name, std::uint64_t otherwise);

// The size of a file, or 0 when it is absent.
std::int64_t SizeOf(const std::string& path);

// What a run's output says in its last line.
enum class Outcome { kComplete, kIncomplete, kFallback, kNone };

struct ReadOutcome {
  Outcome outcome = Outcome::kNone;
  std::int64_t count = 0;  // the bytes added, for a verdict line
};

// How many times `containing` occurs in `text` (a server's log lines of injected faults).
int CountLines(const std::string& text, const std::string& containing);

// The first byte where `copy` and `source` differ (the end of the shorter where one is a
// beginning of the other), or -1 where they are equal.
std::int64_t FirstDifference(const std::string& copy, const std::string& source);

// True when the output begins with an error line.
bool StartsWithErrorLine(const std::string& out);

// Reads the last line of standard output as the program writes it under the C locale
// (no separators). Bytes before it, also on the same line, are not looked at: a line cut
// short by a failed write continues with the next one.
ReadOutcome ReadLastLine(const std::string& out);

// What the caller knows of the faults a run met, which explain a fallback line, status
// 217 and a missing report of the unhandled failure.
struct FaultCauses {
  bool output_failed = false;  // a write of standard output failed or fell short
  bool errors_failed = false;  // the same on standard error
  bool may_fall_back = false;  // a fault after which the sizes may be unknown
  // The source is on a medium that failed: the existence test may find nothing there.
  bool source_may_vanish = false;
  // The source is on a share whose driver may answer reads its server never got with
  // zeros and then shrink the file: the run stops there ("Read past end of file"), never
  // complete, and the destination's last blocks may hold those zeros.
  bool source_may_shrink = false;
};

class FaultCampaignTest : public E2eTest {
 protected:
  // Checks the run that copied `source` onto `dest` starting at `before` bytes.
  void ExpectSoundOutcome(const std::string& source, std::int64_t before, const RunResult& run,
                          const FaultCauses& causes, const std::string& dest = "copy");
  // Runs the copy from `source_path` once more without faults and expects it to complete
  // with `source`'s bytes in `dest` (named to the program as `dest_argument`, where given).
  void ExpectCleanRunCompletes(const std::string& source_path, const std::string& source,
                               const std::string& buffer, const std::string& dest = "copy",
                               const std::string& dest_argument = "");
};

}  // namespace tolvane::e2e

#endif  // TOLVANE_TESTS_E2E_FAULT_CAMPAIGN_H_
