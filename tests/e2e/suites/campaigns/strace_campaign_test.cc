// lseek and statx, which libfiu has no failure points for, failed by strace's system-call
// tampering: the Nth call of a run fails, or every one from the Nth on, with an errno the
// kernel may give. The size measurements and the positioning rest on lseek, and the end
// test before each block asks statx for a regular file's size, so a run may end with the
// fallback line; otherwise the same holds as under the other injectors: a beginning of
// the source, a true line, status 0, and the next run without faults completes the copy.
//
// strace marks each call it failed, which gives the count. The series is fixed;
// TOLVANE_STRACE_RUNS=N runs N runs and TOLVANE_STRACE_SEED=S another series.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "e2e/runner/child_process.h"
#include "e2e/runner/fault_campaign.h"
#include "e2e/rigs/fuse_mount.h"

namespace tolvane::e2e {
namespace {

const char* const kSeekErrors[] = {"EIO", "ESPIPE", "EINVAL", "EOVERFLOW", "ENXIO", "EBADF"};
const char* const kSizeErrors[] = {"EIO", "ENOTCONN", "EOVERFLOW", "EBADF", "EACCES"};

// Against this machine's Linux builds alone: strace tampers with Linux programs only.
class HostStraceCampaignTest : public FaultCampaignTest {};

TEST_F(HostStraceCampaignTest, FailedPositioningLeavesABeginningOfTheSourceAndATrueLine) {
  if (RunQuietly({"strace", "-qq", "-o", "/dev/null", "true"}) != 0) {
    GTEST_SKIP() << "strace is missing or may not trace here (apt-get install strace; "
                    "a container may forbid ptrace)";
  }
  const std::uint64_t runs = CampaignSetting("TOLVANE_STRACE_RUNS", 16);
  const std::uint64_t series = CampaignSetting("TOLVANE_STRACE_SEED", 20261217);
  int faults = 0;
  for (std::uint64_t i = 0; i < runs; ++i) {
    const std::uint64_t seed = series + i;
    std::mt19937_64 random(seed);
    const int buffer =
        static_cast<int>(std::exp2(std::uniform_real_distribution<double>(0, 16)(random)));
    const std::int64_t size = std::uniform_int_distribution<std::int64_t>(
        0, std::min<std::int64_t>(512 << 10, std::int64_t{buffer} * 100))(random);
    const std::int64_t before =
        random() % 2 == 0 ? -1 : std::uniform_int_distribution<std::int64_t>(0, size)(random);
    // The measurements and positionings around the loop and in the check of a resumed
    // copy's tail: some twenty calls, among which the Nth falls.
    const std::int64_t calls = 24;
    const std::int64_t nth = std::uniform_int_distribution<std::int64_t>(1, calls)(random);
    const bool from_then_on = random() % 2 == 0;
    const char* error = kSeekErrors[random() % std::size(kSeekErrors)];
    // One run in three fails the end test's size call instead, among the first blocks.
    const bool size_call = random() % 3 == 0;
    const std::int64_t end_tests = std::min<std::int64_t>(2 + size / buffer, 64);
    const std::int64_t size_nth = std::uniform_int_distribution<std::int64_t>(1, end_tests)(random);
    const std::string call = size_call ? "statx" : "lseek";
    if (size_call) error = kSizeErrors[random() % std::size(kSizeErrors)];
    const std::string rule = "inject=" + call + ":error=" + error + ":when=" +
                             std::to_string(size_call ? size_nth : nth) +
                             (from_then_on ? "+" : "");
    std::string what = "strace run seed " + std::to_string(seed) + ": source " +
                       std::to_string(size) + " bytes, buffer " + std::to_string(buffer) +
                       ", destination " +
                       (before < 0 ? "absent" : std::to_string(before) + " bytes") + ", " + rule;
    SCOPED_TRACE(what + " (TOLVANE_STRACE_SEED=" + std::to_string(seed) +
                 " TOLVANE_STRACE_RUNS=1)");
    const std::string source = RandomBytes(static_cast<std::size_t>(size), seed);
    WriteFile("source", source);
    unlink(Path("copy").c_str());
    if (before >= 0) WriteFile("copy", source.substr(0, before));

    RunOptions options;
    options.wrapper = {"timeout", "-s", "KILL", "60", "strace", "-f",  "-qq", "-o",
                       Path("strace.log"), "-e", "trace=" + call, "-e", rule};
    const RunResult run = Run({"source", "copy", std::to_string(buffer)}, options);
    const std::string log = ReadAll(Path("strace.log"));
    int injected = 0;
    for (std::size_t at = log.find("(INJECTED)"); at != std::string::npos;
         at = log.find("(INJECTED)", at + 1)) {
      ++injected;
    }
    std::printf("%s; %d faults; status %d\n", what.c_str(), injected, run.status);
    faults += injected;

    FaultCauses causes;
    causes.may_fall_back = injected > 0;
    ExpectSoundOutcome(source, std::max<std::int64_t>(before, 0), run, causes);
    ExpectCleanRunCompletes("source", source, std::to_string(buffer));
    if (HasFailure()) return;
  }
  std::printf("strace campaign: %llu runs, %d failed lseek and statx calls\n",
              static_cast<unsigned long long>(runs), faults);
}

}  // namespace
}  // namespace tolvane::e2e
