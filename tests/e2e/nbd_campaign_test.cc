// Copies from a drive served over the network block device protocol by nbdkit and mounted
// through nbdfuse, in four ways that fail: random errors from nbdkit's error filter, a bad
// sector at an exact offset (a shell-script plugin that refuses the reads that touch it),
// a slow server, and the server killed in the middle of a copy. Every run must keep the
// destination a beginning of the source and end with a true line and status 0; a killed
// server gives the error line and "未完了"; once the drive is healthy again (the errors
// switched off, the sector mended, the server back) the next run completes the copy.
//
// The series is fixed; TOLVANE_NBD_RUNS=N runs N runs and TOLVANE_NBD_SEED=S another series.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "e2e/fault_campaign.h"
#include "e2e/nbd_drive.h"

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

enum class Failure { kRandomErrors, kBadSector, kSlowServer, kKilledServer };

const char* const kFailureNames[] = {"random errors", "bad sector", "slow server",
                                     "killed server"};
// The errors an NBD server can send.
const char* const kServerErrors[] = {"EIO", "ENOMEM", "EINVAL", "ENOSPC", "EPERM", "ESHUTDOWN"};

// Serves "backing" (in the folder the script moves to first) with every read that touches the 512 bytes at the offset in "bad-sector"
// refused with EIO while that file exists; each refusal adds a line to "refusals".
constexpr char kBadSectorPlugin[] = R"(
case "$1" in
  get_size) stat -L -c %s backing ;;
  pread)
    if [ -e bad-sector ]; then
      bad=$(cat bad-sector)
      if [ "$4" -lt $((bad + 512)) ] && [ $(($4 + $3)) -gt "$bad" ]; then
        echo refused >> refusals
        echo "EIO bad sector at $bad" >&2
        exit 1
      fi
    fi
    exec dd if=backing iflag=skip_bytes,count_bytes skip="$4" count="$3" status=none ;;
  *) exit 2 ;;
esac
)";

int CountLines(const std::string& text, const std::string& containing) {
  int count = 0;
  for (std::size_t at = text.find(containing); at != std::string::npos;
       at = text.find(containing, at + 1)) {
    ++count;
  }
  return count;
}

struct RunPlan {
  Failure failure;
  std::int64_t size;
  int buffer;
  std::int64_t before;  // the destination's size at start; -1: absent
};

class NbdCampaignTest : public FaultCampaignTest {
 protected:
  RunPlan PlanRun(std::uint64_t index) {
    RunPlan plan;
    plan.failure = static_cast<Failure>(index % 4);
    const bool killed = plan.failure == Failure::kKilledServer;
    plan.buffer = static_cast<int>(std::exp2(std::uniform_int_distribution<int>(9, 16)(random_)));
    // A killed server needs room after the kill: more than a block and the kernel's
    // read-ahead, which may already hold the next bytes.
    plan.size = killed ? std::uniform_int_distribution<std::int64_t>(3 << 19, 3 << 20)(random_)
                       : std::uniform_int_distribution<std::int64_t>(1 << 17, 1 << 20)(random_);
    plan.before = random_() % 2 == 0
                      ? -1
                      : std::uniform_int_distribution<std::int64_t>(0, plan.size / 4)(random_);
    return plan;
  }

  RunResult RunCopy(const RunPlan& plan) {
    return Run({drive_.SourcePath(), "copy", std::to_string(plan.buffer)}, TimedRun());
  }

  static RunOptions TimedRun() {
    RunOptions options;
    options.wrapper = {"timeout", "-s", "KILL", "60"};
    return options;
  }

  // The faulted run, then the drive made healthy; returns the faults that were injected.
  int RunWithFailure(const RunPlan& plan, RunResult* run) {
    const std::string backing = Path("backing");
    switch (plan.failure) {
      case Failure::kRandomErrors: {
        const char* error = kServerErrors[random_() % std::size(kServerErrors)];
        const int percent = std::uniform_int_distribution<int>(5, 60)(random_);
        WriteFile("errors-on", "");
        if (!StartDrive({"--filter=error", "file", backing, std::string("error-pread=") + error,
                         "error-pread-rate=" + std::to_string(percent) + "%",
                         "error-pread-file=" + Path("errors-on")})) {
          return 0;
        }
        *run = RunCopy(plan);
        unlink(Path("errors-on").c_str());
        return CountLines(drive_.ServerLog(), "injecting");
      }
      case Failure::kBadSector: {
        const std::int64_t bad = std::uniform_int_distribution<std::int64_t>(
            std::max<std::int64_t>(plan.before, 0), plan.size - 1)(random_);
        WriteFile("bad-sector", std::to_string(bad));
        WriteFile("plugin.sh", "#!/bin/sh\ncd '" + dir_ + "' || exit 1" + kBadSectorPlugin);
        chmod(Path("plugin.sh").c_str(), 0755);
        if (!StartDrive({"sh", Path("plugin.sh")})) return 0;
        *run = RunCopy(plan);
        EXPECT_LE(SizeOf(Path("copy")), bad) << "the copy went past the bad sector";
        ExpectErrorThenIncomplete(*run);
        unlink(Path("bad-sector").c_str());
        return CountLines(ReadFile("refusals"), "refused");
      }
      case Failure::kSlowServer: {
        const int delay_ms = std::uniform_int_distribution<int>(1, 20)(random_);
        if (!StartDrive({"--filter=delay", "file", backing,
                         "rdelay=" + std::to_string(delay_ms) + "ms"})) {
          return 0;
        }
        *run = RunCopy(plan);
        EXPECT_EQ(run->out, CompleteLine(std::to_string(
                                plan.size - std::max<std::int64_t>(plan.before, 0))));
        return 0;
      }
      case Failure::kKilledServer: {
        // Slow enough that the megabyte left after the kill point takes a good part of a
        // second, however late this process gets to look.
        if (!StartDrive({"--filter=delay", "file", backing, "rdelay=50ms"})) return 0;
        StartedRun started = Start({drive_.SourcePath(), "copy", std::to_string(plan.buffer)},
                                   TimedRun());
        const std::int64_t start = std::max<std::int64_t>(plan.before, 0) + plan.buffer;
        const std::int64_t kill_at = std::uniform_int_distribution<std::int64_t>(
            start, std::max(start, plan.size - (1 << 20)))(random_);
        AwaitDestinationSize(kill_at);
        // Held while the server dies, so that the kill lands in the middle of the copy.
        kill(started.pid, SIGSTOP);
        drive_.KillServer();
        kill(started.pid, SIGCONT);
        *run = Finish(started);
        ExpectErrorThenIncomplete(*run);
        drive_.Stop();
        EXPECT_TRUE(StartDrive({"file", backing})) << "the server did not come back";
        return 1;
      }
    }
    return 0;
  }

  bool StartDrive(const std::vector<std::string>& server) {
    const std::string why = drive_.Start(server);
    EXPECT_EQ(why, "");
    return why.empty();
  }

  static void ExpectErrorThenIncomplete(const RunResult& run) {
    EXPECT_TRUE(StartsWithErrorLine(run.out)) << "no error line: " << run.out;
    EXPECT_EQ(ReadLastLine(run.out).outcome, Outcome::kIncomplete) << run.out;
  }

  void AwaitDestinationSize(std::int64_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (SizeOf(Path("copy")) < bytes && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
  }

  const std::uint64_t series_ = CampaignSetting("TOLVANE_NBD_SEED", 20261217);
  std::mt19937_64 random_{series_};
  NbdDrive drive_{dir_};
};

// Against this machine's release build alone: nbdfuse mounts for the Linux build, and the
// campaign runs once, to keep the test run short.
using ReleaseBuildNbdCampaignTest = NbdCampaignTest;

TEST_F(ReleaseBuildNbdCampaignTest,
       ErrorsBadSectorsSlownessAndAKilledServerLeaveABeginningAndATrueLine) {
  if (const std::string why = NbdDrive::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::uint64_t runs = CampaignSetting("TOLVANE_NBD_RUNS", 8);
  int faults[4] = {0, 0, 0, 0};
  int runs_of[4] = {0, 0, 0, 0};
  for (std::uint64_t i = 0; i < runs; ++i) {
    const std::uint64_t seed = series_ + i;
    random_.seed(seed);
    const RunPlan plan = PlanRun(i);
    const auto kind = static_cast<int>(plan.failure);
    std::string what = "nbd run seed " + std::to_string(seed) + ": " + kFailureNames[kind] +
                       ", source " + std::to_string(plan.size) + " bytes, buffer " +
                       std::to_string(plan.buffer) + ", destination " +
                       (plan.before < 0 ? "absent" : std::to_string(plan.before) + " bytes");
    SCOPED_TRACE(what + " (TOLVANE_NBD_SEED=" + std::to_string(seed) + " TOLVANE_NBD_RUNS=1)");
    const std::string source = RandomBytes(static_cast<std::size_t>(plan.size), seed);
    WriteFile("backing", source);
    unlink(Path("copy").c_str());
    unlink(Path("refusals").c_str());
    if (plan.before >= 0) WriteFile("copy", source.substr(0, plan.before));

    RunResult run;
    const int injected = RunWithFailure(plan, &run);
    std::printf("%s; %d faults; status %d\n", what.c_str(), injected, run.status);
    faults[kind] += injected;
    ++runs_of[kind];
    if (HasFailure()) return;

    ExpectSoundOutcome(source, std::max<std::int64_t>(plan.before, 0), run, FaultCauses{});
    ExpectCleanRunCompletes(drive_.SourcePath(), source, std::to_string(plan.buffer));
    drive_.Stop();
    if (HasFailure()) return;
  }
  std::printf("nbd campaign: %llu runs: %d with random errors (%d errors injected), %d with a "
              "bad sector (%d reads refused), %d with a slow server, %d with the server "
              "killed (%d kills)\n",
              static_cast<unsigned long long>(runs), runs_of[0], faults[0], runs_of[1],
              faults[1], runs_of[2], runs_of[3], faults[3]);
}

}  // namespace
}  // namespace tolvane::e2e
