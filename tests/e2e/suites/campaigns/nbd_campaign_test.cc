// Copies from a drive served over the network block device protocol by nbdkit and mounted
// through nbdfuse, in four ways that fail: random errors from nbdkit's error filter, a bad
// sector at an exact offset (a shell-script plugin that refuses the reads that touch it),
// a slow server, and the server killed in the middle of a copy; and onto a real ext4 file
// system on such a drive (tests/e2e/rigs/loop_disk.h) whose writes fail at random. Every run
// must keep the destination a beginning of the source and end with a true line and status
// 0; a killed server gives the error line and "未完了"; once the drive is healthy again
// (the errors switched off, the sector mended, the server back, the ext4 drive plugged in
// again and mounted afresh) the next run completes the copy. No run may say 完了 unless the
// destination equals the source.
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

#include "e2e/runner/fault_campaign.h"
#include "e2e/rigs/media_run.h"
#include "e2e/rigs/nbd_drive.h"

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

enum class Failure { kRandomErrors, kBadSector, kSlowServer, kKilledServer, kExt4WriteErrors };
constexpr int kFailureKinds = 5;

const char* const kFailureNames[kFailureKinds] = {"random errors", "bad sector", "slow server",
                                                  "killed server", "ext4 write errors"};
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

struct RunPlan {
  Failure failure;
  std::int64_t size;
  int buffer;
  std::int64_t before;  // the destination's size at start; -1: absent
};

class NbdCampaignTest : public MediaRunTest {
 protected:
  // The kind of failure is the seed's, so that a run repeated alone is the same run.
  RunPlan PlanRun(std::uint64_t seed) {
    RunPlan plan;
    plan.failure = static_cast<Failure>(seed % kFailureKinds);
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
    return Run({drive_.FilePath(), "copy", std::to_string(plan.buffer)}, TimedRun());
  }

  // Where the run's source is, as the program is told it, and its destination.
  std::string SourceArgument(const RunPlan& plan) const {
    return plan.failure == Failure::kExt4WriteErrors ? "backing" : drive_.FilePath();
  }
  std::string Destination(const RunPlan& plan) const {
    return plan.failure == Failure::kExt4WriteErrors ? OnMedium("copy") : Path("copy");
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
        StartedRun started = Start({drive_.FilePath(), "copy", std::to_string(plan.buffer)},
                                   TimedRun());
        const std::int64_t start = std::max<std::int64_t>(plan.before, 0) + plan.buffer;
        const std::int64_t kill_at = std::uniform_int_distribution<std::int64_t>(
            start, std::max(start, plan.size - (1 << 20)))(random_);
        AwaitSize(Path("copy"), kill_at);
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
      case Failure::kExt4WriteErrors: {
        // Armed once ext4 is mounted, so that the mount itself never fails.
        const char* error = kServerErrors[random_() % std::size(kServerErrors)];
        const int percent = std::uniform_int_distribution<int>(5, 60)(random_);
        if (!PlugMedium(Ext4(), {"--filter=error"},
                        {std::string("error-pwrite=") + error,
                         "error-pwrite-rate=" + std::to_string(percent) + "%",
                         "error-pwrite-file=" + Path("errors-on")})) {
          return 0;
        }
        WriteFile("errors-on", "");
        *run = Run({"backing", MediumArgument("copy"), std::to_string(plan.buffer)}, TimedRun());
        unlink(Path("errors-on").c_str());
        const int injected = CountLines(disk_.ServerLog(), "injecting");
        // What ext4 holds is read from the device, plugged in again and mounted afresh.
        ReplugMedium(Ext4());
        return injected;
      }
    }
    return 0;
  }

  // Puts the destination's first `before` bytes where the run's destination is.
  bool PrepareDestination(const RunPlan& plan, const std::string& begun) {
    unlink(Path("copy").c_str());
    if (plan.failure != Failure::kExt4WriteErrors) {
      if (plan.before >= 0) WriteFile("copy", begun);
      return true;
    }
    if (!Format(Ext4())) return false;
    return plan.before < 0 || PutOnMedium(Ext4(), "copy", begun);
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
  const std::string ext4_missing = MediaUnavailable(Ext4());
  if (!ext4_missing.empty()) std::printf("no ext4 write errors: %s\n", ext4_missing.c_str());
  const std::uint64_t runs = CampaignSetting("TOLVANE_NBD_RUNS", 10);
  int faults[kFailureKinds] = {};
  int runs_of[kFailureKinds] = {};
  int ext4_lines[4] = {};  // the ext4 runs' last lines, by Outcome
  for (std::uint64_t i = 0; i < runs; ++i) {
    const std::uint64_t seed = series_ + i;
    random_.seed(seed);
    const RunPlan plan = PlanRun(seed);
    const auto kind = static_cast<int>(plan.failure);
    if (plan.failure == Failure::kExt4WriteErrors && !ext4_missing.empty()) continue;
    std::string what = "nbd run seed " + std::to_string(seed) + ": " + kFailureNames[kind] +
                       ", source " + std::to_string(plan.size) + " bytes, buffer " +
                       std::to_string(plan.buffer) + ", destination " +
                       (plan.before < 0 ? "absent" : std::to_string(plan.before) + " bytes");
    SCOPED_TRACE(what + " (TOLVANE_NBD_SEED=" + std::to_string(seed) + " TOLVANE_NBD_RUNS=1)");
    const std::string source = RandomBytes(static_cast<std::size_t>(plan.size), seed);
    WriteFile("backing", source);
    unlink(Path("refusals").c_str());
    if (!PrepareDestination(plan, source.substr(0, std::max<std::int64_t>(plan.before, 0)))) {
      return;
    }

    RunResult run;
    const int injected = RunWithFailure(plan, &run);
    std::printf("%s; %d faults; status %d\n", what.c_str(), injected, run.status);
    faults[kind] += injected;
    ++runs_of[kind];
    if (HasFailure()) return;

    FaultCauses causes;
    causes.may_fall_back = plan.failure == Failure::kExt4WriteErrors;
    if (plan.failure == Failure::kExt4WriteErrors) {
      ++ext4_lines[static_cast<int>(ReadLastLine(run.out).outcome)];
    }
    ExpectSoundOutcome(source, std::max<std::int64_t>(plan.before, 0), run, causes,
                       Destination(plan));
    const bool on_ext4 = plan.failure == Failure::kExt4WriteErrors;
    ExpectCleanRunCompletes(on_ext4 ? Path("backing") : drive_.FilePath(), source,
                            std::to_string(plan.buffer), Destination(plan),
                            on_ext4 ? MediumArgument("copy") : "copy");
    drive_.Stop();
    UnplugMedium();
    if (HasFailure()) return;
  }
  std::printf("nbd campaign: %llu runs: %d with random errors (%d errors injected), %d with a "
              "bad sector (%d reads refused), %d with a slow server, %d with the server "
              "killed (%d kills), %d onto ext4 with write errors (%d errors injected; last "
              "lines: %d 完了, %d 未完了, %d fallback)\n",
              static_cast<unsigned long long>(runs), runs_of[0], faults[0], runs_of[1],
              faults[1], runs_of[2], runs_of[3], faults[3], runs_of[4], faults[4],
              ext4_lines[static_cast<int>(Outcome::kComplete)],
              ext4_lines[static_cast<int>(Outcome::kIncomplete)],
              ext4_lines[static_cast<int>(Outcome::kFallback)]);
}

}  // namespace
}  // namespace tolvane::e2e
