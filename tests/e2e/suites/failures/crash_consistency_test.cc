// Crash consistency: copies killed with SIGKILL at random moments, and run again until
// one ends by itself, leave the destination byte-identical to the source, for random
// source sizes, buffer sizes and kill points; also with the destination on a disk that
// is full at a random point and freed when a run reports it.
//
// Each test runs a few trials so that CI stays quick. TOLVANE_CRASH_TRIALS=N runs N
// trials per test instead; TOLVANE_CRASH_SEED=S repeats a series. Every test prints its
// seed, so that a passing series can be repeated as well as a failing one.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <string>

#include "e2e/rigs/small_disk.h"
#include "e2e/runner/fault_campaign.h"
#include "e2e/runner/harness.h"
#include "e2e/runner/wine_failure.h"

namespace tolvane::e2e {
namespace {

int TrialCount(int bounded) {
  const char* wanted = std::getenv("TOLVANE_CRASH_TRIALS");
  return wanted != nullptr ? std::max(1, std::atoi(wanted)) : bounded;
}

std::uint64_t SeriesSeed() {
  const char* wanted = std::getenv("TOLVANE_CRASH_SEED");
  return wanted != nullptr ? std::strtoull(wanted, nullptr, 10) : std::random_device{}();
}

std::int64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

struct Trial {
  std::int64_t size;
  int buffer;
};

class CrashConsistencyTest : public E2eTest {
 protected:
  // Buffer sizes spread evenly over their orders of magnitude, 1 byte to 1 MiB; sizes up
  // to 8 MiB and 20,000 blocks, a quarter of them a whole number of blocks.
  Trial RandomTrial() {
    const int buffer =
        static_cast<int>(std::exp2(std::uniform_real_distribution<double>(0, 20)(random_)));
    const std::int64_t largest = std::min<std::int64_t>(8 << 20, std::int64_t{buffer} * 20000);
    std::int64_t size = std::uniform_int_distribution<std::int64_t>(0, largest)(random_);
    if (random_() % 4 == 0) size -= size % buffer;
    return {size, buffer};
  }

  // Runs the copy of "source" onto `dest` over and over, each run killed at a random
  // moment, until a run ends by itself with the complete line. A run that reports a full
  // disk calls `free_space` and the runs go on. Under Wine, a run that Wine itself failed
  // is one more run cut off somewhere, as a killed one is; it is printed, and only a few
  // are taken.
  void CopyUntilComplete(const std::string& dest, int buffer,
                         const std::function<void()>& free_space = nullptr) {
    for (int killed = 0, wine_failures = 0;;) {
      const std::int64_t before = FileSize(Path(dest));
      StartedRun run = Start({"source", dest, std::to_string(buffer)});
      KillAtRandomMoment(run.pid, dest, before, killed);
      const RunResult result = Finish(run);
      if (result.status == 128 + SIGKILL) {
        ++killed;
        continue;
      }
      if (const std::string failure = WineOwnFailureOf(result); !failure.empty()) {
        ASSERT_LT(wine_failures++, kWineRetries) << "Wine itself failed again: " << failure;
        std::cout << "Wine itself failed, not the program (" << failure
                  << "): running it again" << std::endl;
        continue;
      }
      const std::string added = std::to_string(FileSize(Path(dest)) - before);
      ASSERT_EQ(result.status, 0) << "standard error: " << result.err
                                  << "\nstandard output: " << result.out;
      ASSERT_EQ(result.err, "");
      if (free_space && result.out == ErrorLine("Disk Full") + IncompleteLine(added)) {
        free_space();
        continue;
      }
      ASSERT_EQ(result.out, CompleteLine(added));
      return;
    }
  }

  // Says where the copy first differs and the sizes, rather than megabytes of both.
  void ExpectCopyOf(const std::string& source, const std::string& copy_name) {
    const std::string copy = ReadFile(copy_name);
    EXPECT_EQ(FirstDifference(copy, source), -1)
        << "the copy has " << copy.size() << " bytes, the source " << source.size();
  }

  // Now and then during start-up; mostly once the run has begun to write, so that most
  // kills land in the middle of the copy. The pause grows with every kill of the series,
  // so that a run can finish at last.
  void KillAtRandomMoment(int pid, const std::string& dest, std::int64_t before, int killed) {
    if (random_() % 4 != 0) {
      while (FileSize(Path(dest)) == before && IsRunning(pid)) usleep(100);
    }
    const std::int64_t longest_pause_us = std::int64_t{1000} << std::min(killed, 14);
    usleep(static_cast<useconds_t>(
        std::uniform_int_distribution<std::int64_t>(0, longest_pause_us)(random_)));
    kill(pid, SIGKILL);
  }

  // Without reaping it: the run's status is collected afterwards.
  static bool IsRunning(int pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  void SetUp() override {
    E2eTest::SetUp();
    std::cout << "crash series: TOLVANE_CRASH_SEED=" << seed_ << std::endl;
  }

  const std::uint64_t seed_ = SeriesSeed();
  std::mt19937_64 random_{seed_};
};

TEST_F(CrashConsistencyTest, KilledCopiesRunAgainUntilDoneEndByteIdentical) {
  SCOPED_TRACE("TOLVANE_CRASH_SEED=" + std::to_string(seed_));
  for (int i = 0, trials = TrialCount(5); i < trials; ++i) {
    const Trial trial = RandomTrial();
    SCOPED_TRACE("source " + std::to_string(trial.size) + " bytes, buffer " +
                 std::to_string(trial.buffer));
    const std::string source = RandomBytes(static_cast<std::size_t>(trial.size), i);
    WriteFile("source", source);
    unlink(Path("copy").c_str());

    CopyUntilComplete("copy", trial.buffer);
    if (HasFatalFailure()) return;

    ExpectCopyOf(source, "copy");
    if (HasFailure()) return;
  }
}

TEST_F(CrashConsistencyTest, KilledCopiesOntoADiskThatFillsUpEndByteIdenticalOnceSpaceIsFreed) {
  constexpr std::int64_t kCapacity = 16 << 20;
  SmallDisk disk;
  if (const std::string why = disk.Mount(Path("disk"), kCapacity); !why.empty()) {
    GTEST_SKIP() << why;
  }
  SCOPED_TRACE("TOLVANE_CRASH_SEED=" + std::to_string(seed_));
  for (int i = 0, trials = TrialCount(4); i < trials; ++i) {
    const Trial trial = RandomTrial();
    // The disk fills when the destination reaches `room` bytes, rounded up to a page.
    const std::int64_t room = std::uniform_int_distribution<std::int64_t>(0, trial.size)(random_);
    SCOPED_TRACE("source " + std::to_string(trial.size) + " bytes, buffer " +
                 std::to_string(trial.buffer) + ", room " + std::to_string(room));
    const std::string source = RandomBytes(static_cast<std::size_t>(trial.size), i);
    WriteFile("source", source);
    unlink(Path("disk/copy").c_str());
    WriteFile("disk/filler", std::string(static_cast<std::size_t>(kCapacity - room), 'f'));

    CopyUntilComplete("disk/copy", trial.buffer, [&] { unlink(Path("disk/filler").c_str()); });
    if (HasFatalFailure()) return;

    ExpectCopyOf(source, "disk/copy");
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace tolvane::e2e
