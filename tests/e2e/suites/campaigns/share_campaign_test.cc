// Copies from and to a network share that drops (tests/e2e/rigs/ssh_share.h): sshfs against a
// local sshd, once plain and once with sshfs's reconnect option. The server and its
// sessions are killed in the middle of the copy; the server is started again and the share
// mounted again (with the reconnect option, the mount that reconnected by itself is used).
//
// The same checks as on a failing disk: the run ends with a true line and a destination
// that is a beginning of the source, as the server keeps it; the next run completes it.
// Under the source, sshfs may answer reads the server never got with zeros and then
// shrink the file: the run that sees the source shrink stops, never complete, and only
// those zeros may differ from the source; the next run mends them.
//
// Each run has files of its own names: the test writes them on the server, behind the
// mount, and a mount that stays (the reconnecting one) may still hold what it learnt of
// an earlier run's file of the same name.
//
// Each way gets a fixed series; TOLVANE_SHARE_RUNS=N runs N runs and TOLVANE_SHARE_SEED=S
// another series. Each run prints its seed.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "e2e/runner/fault_campaign.h"
#include "e2e/rigs/media_run.h"
#include "e2e/rigs/ssh_share.h"

namespace tolvane::e2e {
namespace {

struct ShareCase {
  const char* name;
  bool reconnect;
};

const ShareCase kShares[] = {{"Plain", false}, {"Reconnecting", true}};

class ReleaseBuildShareCampaignTest : public FaultCampaignTest,
                                      public ::testing::WithParamInterface<ShareCase> {
 protected:
  void SetUp() override {
    if (const std::string why = SshShare::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(share_.StartServer(), "");
    ASSERT_EQ(share_.Mount(GetParam().reconnect), "");
  }

  // The files of one run: as the test reads and writes them, and as the program is told.
  struct RunFiles {
    std::string source, source_argument, dest, dest_argument;
  };

  RunFiles FilesOf(std::uint64_t seed, bool under_dest) const {
    const std::string source = "source-" + std::to_string(seed);
    const std::string copy = "copy-" + std::to_string(seed);
    if (under_dest) return {Path(source), source, share_.Served(copy), share_.Shared(copy)};
    return {share_.Served(source), share_.Shared(source), Path(copy), copy};
  }

  // The server killed once the copy holds `plan.at` bytes, then started again and the
  // share mounted again. The share is quick: the copy is held while the server dies.
  RunResult DroppedRun(const MediaPlan& plan, const RunFiles& files) {
    StartedRun started = Start({files.source_argument, files.dest_argument,
                                std::to_string(plan.buffer)},
                               TimedRun());
    AwaitSize(files.dest, plan.at);
    kill(started.pid, SIGSTOP);
    share_.KillServer();
    kill(started.pid, SIGCONT);
    RunResult run = Finish(started);
    EXPECT_EQ(share_.StartServer(), "") << "the server did not come back";
    if (!GetParam().reconnect) {
      share_.Unmount();
      EXPECT_EQ(share_.Mount(false), "") << "the share did not mount again";
    }
    return run;
  }

  SshShare share_{dir_};
};

TEST_P(ReleaseBuildShareCampaignTest, ADroppedShareLeavesABeginningAndATrueLineAndARerunCompletes) {
  const std::uint64_t series = CampaignSetting("TOLVANE_SHARE_SEED", 20261217);
  const std::uint64_t runs = CampaignSetting("TOLVANE_SHARE_RUNS", 6);
  std::printf("%s share series: seed %llu, %llu runs (TOLVANE_SHARE_SEED, TOLVANE_SHARE_RUNS)\n",
              GetParam().name, static_cast<unsigned long long>(series),
              static_cast<unsigned long long>(runs));
  int shrank = 0;  // runs that met a source whose size fell
  for (std::uint64_t i = 0; i < runs; ++i) {
    const std::uint64_t seed = series + i;
    // Taken from the seed, so that a run repeated alone is the same run.
    const bool under_dest = seed % 2 == 0;
    MediaPlan plan = PlanMediaRun(seed, under_dest ? MediaFault::kPulledDestination
                                                   : MediaFault::kPulledSource);
    // The share reads and writes fast: the file leaves room after the kill for what sshfs
    // and the kernel read ahead.
    std::mt19937_64 random(seed);
    plan.size = std::uniform_int_distribution<std::int64_t>(6 << 20, 10 << 20)(random);
    plan.at = std::uniform_int_distribution<std::int64_t>(
        std::max<std::int64_t>(plan.before, 0) + plan.buffer, plan.size - (3 << 20))(random);
    const std::string what = std::string(GetParam().name) + " share run seed " +
                             std::to_string(seed) + ": killed under the " +
                             (under_dest ? "destination" : "source") + " at " +
                             std::to_string(plan.at) + ", source " + std::to_string(plan.size) +
                             " bytes, buffer " + std::to_string(plan.buffer) + ", destination " +
                             (plan.before < 0 ? "absent" : std::to_string(plan.before) + " bytes");
    SCOPED_TRACE(what + " (TOLVANE_SHARE_SEED=" + std::to_string(seed) +
                 " TOLVANE_SHARE_RUNS=1)");
    const std::string source = RandomBytes(static_cast<std::size_t>(plan.size),
                                           static_cast<unsigned>(seed));
    const std::int64_t before = std::max<std::int64_t>(plan.before, 0);
    const RunFiles files = FilesOf(seed, under_dest);
    WriteFile(files.source, source);
    if (plan.before >= 0) WriteFile(files.dest, source.substr(0, static_cast<std::size_t>(before)));

    const RunResult run = DroppedRun(plan, files);
    if (run.out.rfind(ErrorLine("Read past end of file"), 0) == 0) ++shrank;
    std::printf("%s; status %d\n", what.c_str(), run.status);
    std::fflush(stdout);
    EXPECT_TRUE(StartsWithErrorLine(run.out)) << "no error line: " << run.out;
    FaultCauses causes;
    // The dropped share's file has no size to take, whichever side it was.
    causes.may_fall_back = true;
    causes.source_may_shrink = !under_dest;
    ExpectSoundOutcome(source, before, run, causes, files.dest);
    ExpectCleanRunCompletes(files.source_argument, source, std::to_string(plan.buffer),
                            files.dest, files.dest_argument);
    if (HasFailure()) return;
  }
  std::printf("%s share campaign: %llu runs, each with the server killed; %d met a source "
              "that shrank\n",
              GetParam().name, static_cast<unsigned long long>(runs), shrank);
}

INSTANTIATE_TEST_SUITE_P(ReleaseBuild, ReleaseBuildShareCampaignTest, ::testing::ValuesIn(kShares),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane::e2e
