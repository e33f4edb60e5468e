// The program under libfiu's fiu-run, an injector of its own: random failures (with the
// errno values libfiu picks for each function) and short counts of open, read, write,
// close and fdatasync, on the source, the destination and standard output alike. Every
// run must keep the destination a beginning of the source, end with a true line and a
// documented status, and the next run without faults must complete the copy.
//
// A call log loaded in front of libfiu counts the faults that reached the program. The
// series is fixed; TOLVANE_FIU_RUNS=N runs N runs and TOLVANE_FIU_SEED=S another series.
// libfiu has no failure point for lseek.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/runner/child_process.h"
#include "e2e/runner/fault_campaign.h"

namespace tolvane::e2e {
namespace {

const std::string kFiuLibraries = "/usr/lib/fiu";

const char* const kFailurePoints[] = {
    "posix/io/oc/open",  "posix/io/rw/read",         "posix/io/rw/read/reduce",
    "posix/io/rw/write", "posix/io/rw/write/reduce", "posix/io/oc/close",
    "posix/io/sync/fdatasync",
};

// The faults one run met, read from its call log.
struct Tally {
  int failures = 0;      // calls that failed
  int short_counts = 0;  // reads and writes that moved fewer bytes than they could
  int on_output = 0;     // of both, those on standard output and error
  FaultCauses causes;

  int Faults() const { return failures + short_counts; }
  void Add(const Tally& run) {
    failures += run.failures;
    short_counts += run.short_counts;
    on_output += run.on_output;
  }
};

Tally ReadCallLog(const std::string& path) {
  Tally tally;
  std::ifstream log(path);
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    std::string name;
    int fd = 0, error = 0;
    long long asked = 0, result = 0, room = -1;
    fields >> name >> fd >> asked >> result >> error >> room;
    const bool failed = result < 0;
    const bool fell_short =
        (name == "read" && !failed && room >= 0 && result < std::min(asked, room)) ||
        (name == "write" && !failed && result < asked);
    tally.failures += failed;
    tally.short_counts += fell_short;
    const bool on_output = name == "write" && (fd == 1 || fd == 2) && (failed || fell_short);
    tally.on_output += on_output;
    // An interrupted call is made again; any other failure ends the copy.
    const bool final_failure = failed && error != EINTR;
    (fd == 1 ? tally.causes.output_failed : tally.causes.errors_failed) |=
        on_output && (final_failure || fell_short);
    // Where a file could not be opened or flushed, its size may not be measured.
    tally.causes.may_fall_back |=
        (name == "open" && final_failure) || (name == "fdatasync" && failed);
  }
  return tally;
}

struct RunPlan {
  std::int64_t size;
  int buffer;
  std::int64_t before;  // the destination's size at start; -1: absent
  std::vector<std::string> commands;  // fiu-run's enable commands
};

RunPlan PlanRun(std::mt19937_64& random) {
  RunPlan plan;
  plan.buffer = static_cast<int>(std::exp2(std::uniform_real_distribution<double>(0, 16)(random)));
  const std::int64_t largest = std::min<std::int64_t>(512 << 10, std::int64_t{plan.buffer} * 200);
  plan.size = std::uniform_int_distribution<std::int64_t>(0, largest)(random);
  plan.before = random() % 2 == 0
                    ? -1
                    : std::uniform_int_distribution<std::int64_t>(0, plan.size)(random);
  while (plan.commands.empty()) {
    for (const char* point : kFailurePoints) {
      if (random() % 2 != 0) continue;
      const double probability =
          std::pow(10.0, std::uniform_real_distribution<double>(-2.5, -0.3)(random));
      char command[200];
      std::snprintf(command, sizeof command, "enable_random name=%s,probability=%.4f", point,
                    probability);
      plan.commands.push_back(command);
    }
  }
  return plan;
}

class FiuCampaignTest : public FaultCampaignTest {
 protected:
  // Why this machine cannot run the campaign, or "".
  static std::string Unavailable() {
    if (access((kFiuLibraries + "/fiu_posix_preload.so").c_str(), R_OK) != 0 ||
        RunQuietly({"sh", "-c", "command -v fiu-run"}) != 0) {
      return "fiu-run and libfiu are missing (apt-get install fiu-utils)";
    }
    return "";
  }

  // The run under fiu-run, with the call log put in front of libfiu's libraries.
  RunResult RunUnderFiu(const RunPlan& plan, std::uint64_t seed) {
    RunOptions options;
    options.wrapper = {"timeout", "-s", "KILL", "60", "fiu-run", "-x", "-f", ""};
    for (const std::string& command : plan.commands) {
      options.wrapper.insert(options.wrapper.end(), {"-c", command});
    }
    options.wrapper.insert(options.wrapper.end(),
                           {"env", "LD_PRELOAD=" + std::string(TOLVANE_CALL_LOG_LIBRARY) + " " +
                                       kFiuLibraries + "/fiu_run_preload.so " + kFiuLibraries +
                                       "/fiu_posix_preload.so"});
    options.env["FIU_PRNG_SEED"] = std::to_string(seed & 0x7fffffff);
    options.env["TOLVANE_CALL_LOG"] = Path("calls.log");
    unlink(Path("calls.log").c_str());
    return Run({"source", "copy", std::to_string(plan.buffer)}, options);
  }
};

// Against this machine's release build alone: libfiu injects into Linux programs only, and
// is preloaded, which an AddressSanitizer build refuses.
using ReleaseBuildFiuCampaignTest = FiuCampaignTest;

TEST_F(ReleaseBuildFiuCampaignTest,
       RandomFailuresAndShortCountsLeaveABeginningOfTheSourceAndATrueLine) {
  if (const std::string why = Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::uint64_t runs = CampaignSetting("TOLVANE_FIU_RUNS", 40);
  const std::uint64_t series = CampaignSetting("TOLVANE_FIU_SEED", 20261217);
  Tally total;
  int runs_with_faults = 0;
  for (std::uint64_t i = 0; i < runs; ++i) {
    const std::uint64_t seed = series + i;
    std::mt19937_64 random(seed);
    const RunPlan plan = PlanRun(random);
    std::string what = "fiu run seed " + std::to_string(seed) + ": source " +
                       std::to_string(plan.size) + " bytes, buffer " +
                       std::to_string(plan.buffer) + ", destination " +
                       (plan.before < 0 ? "absent" : std::to_string(plan.before) + " bytes");
    SCOPED_TRACE(what + " (TOLVANE_FIU_SEED=" + std::to_string(seed) + " TOLVANE_FIU_RUNS=1)");
    const std::string source = RandomBytes(static_cast<std::size_t>(plan.size), seed);
    WriteFile("source", source);
    unlink(Path("copy").c_str());
    if (plan.before >= 0) WriteFile("copy", source.substr(0, plan.before));

    const RunResult run = RunUnderFiu(plan, seed);
    const Tally tally = ReadCallLog(Path("calls.log"));
    std::printf("%s; %d faults (%d failed calls, %d short counts, %d on standard output or "
                "error); "
                "status %d\n",
                what.c_str(), tally.Faults(), tally.failures, tally.short_counts,
                tally.on_output, run.status);
    total.Add(tally);
    runs_with_faults += tally.Faults() > 0;

    ExpectSoundOutcome(source, std::max<std::int64_t>(plan.before, 0), run, tally.causes);
    ExpectCleanRunCompletes("source", source, std::to_string(plan.buffer));
    if (HasFailure()) return;
  }
  std::printf("fiu campaign: %llu runs, %d of them with faults; %d faults injected: %d failed "
              "calls, %d short counts, %d on standard output or error\n",
              static_cast<unsigned long long>(runs), runs_with_faults, total.Faults(),
              total.failures, total.short_counts, total.on_output);
  RecordProperty("fiu_faults", total.Faults());
}

}  // namespace
}  // namespace tolvane::e2e
