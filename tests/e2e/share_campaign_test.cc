// Copies from and to a network share that drops (tests/e2e/ssh_share.h): sshfs against a
// local sshd, once plain and once with sshfs's reconnect option. The server and its
// sessions are killed in the middle of the copy; the server is started again and the share
// mounted again (with the reconnect option, the mount that reconnected by itself is used).
//
// The same checks as on a failing disk: the run ends with a true line and a destination
// that is a beginning of the source, as the server keeps it; the next run completes it.
//
// Each way gets a fixed series; TOLVANE_SHARE_RUNS=N runs N runs and TOLVANE_SHARE_SEED=S
// another series. Each run prints its seed.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "e2e/fault_campaign.h"
#include "e2e/media_run.h"
#include "e2e/ssh_share.h"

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

  // The server killed once the copy holds `plan.at` bytes, then started again and the
  // share mounted again. The share is quick: the copy is held while the server dies.
  RunResult DroppedRun(const MediaPlan& plan, bool under_dest) {
    const std::string source = under_dest ? "source" : share_.Shared("source");
    const std::string dest = under_dest ? share_.Shared("copy") : "copy";
    StartedRun started = Start({source, dest, std::to_string(plan.buffer)},
                               TimedRun());
    AwaitSize(under_dest ? share_.Served("copy") : Path("copy"), plan.at);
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
  const std::uint64_t runs = CampaignSetting("TOLVANE_SHARE_RUNS", 4);
  int kills = 0;
  for (std::uint64_t i = 0; i < runs; ++i) {
    const std::uint64_t seed = series + i;
    // Taken from the seed, so that a run repeated alone is the same run.
    const bool under_dest = seed % 2 == 0;
    MediaPlan plan = PlanMediaRun(seed, under_dest ? MediaFault::kPulledDestination
                                                   : MediaFault::kPulledSource);
    // The share reads and writes fast: a larger file leaves room after the kill for what
    // sshfs and the kernel read ahead.
    std::mt19937_64 random(seed);
    plan.size = std::uniform_int_distribution<std::int64_t>(24 << 20, 40 << 20)(random);
    plan.at = std::uniform_int_distribution<std::int64_t>(
        std::max<std::int64_t>(plan.before, 0) + plan.buffer, plan.size - (16 << 20))(random);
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
    const std::string begun = source.substr(0, static_cast<std::size_t>(std::max<std::int64_t>(plan.before, 0)));
    const std::string dest = under_dest ? share_.Served("copy") : Path("copy");
    WriteFile(under_dest ? Path("source") : share_.Served("source"), source);
    unlink(dest.c_str());
    if (plan.before >= 0) WriteFile(dest, begun);

    const RunResult run = DroppedRun(plan, under_dest);
    ++kills;
    std::printf("%s; status %d\n", what.c_str(), run.status);
    std::fflush(stdout);
    EXPECT_TRUE(StartsWithErrorLine(run.out)) << "no error line: " << run.out;
    FaultCauses causes;
    causes.may_fall_back = under_dest;
    ExpectSoundOutcome(source, std::max<std::int64_t>(plan.before, 0), run, causes, dest);
    ExpectCleanRunCompletes(under_dest ? "source" : share_.Shared("source"), source,
                            std::to_string(plan.buffer), dest,
                            under_dest ? share_.Shared("copy") : "copy");
    if (HasFailure()) return;
  }
  std::printf("%s share campaign: %llu runs, %d kills\n", GetParam().name,
              static_cast<unsigned long long>(runs), kills);
}

INSTANTIATE_TEST_SUITE_P(ReleaseBuild, ReleaseBuildShareCampaignTest, ::testing::ValuesIn(kShares),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane::e2e
