// Copies from a drive that fails for real: the source is served by the test file system
// (tests/failing_fs), which fails reads, loses its device, loses its mount, serves slowly
// or changes the file's size, as the test tells it. Every run is checked for its exact
// output, its status and the destination's bytes.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "e2e/rigs/failing_drive.h"
#include "e2e/runner/harness.h"

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kSourceSize = 1 << 20;
constexpr int kBlock = 64 * 1024;  // "64K", below the size of one request of the drive

// The Linux build turns the errno into a message itself; the Windows build under Wine
// gets Wine's translation of the errno instead (EIO is ERROR_NOT_READY there, for one).
std::string FailureMessage(const char* on_linux, const char* under_wine) {
  return TestingWindowsBuild() ? under_wine : on_linux;
}

class FailingDriveTest : public E2eTest {
 protected:
  void SetUp() override {
    WriteFile("backing", source_);
    if (const std::string why = MountDrive(); !why.empty()) GTEST_SKIP() << why;
  }

  std::string MountDrive() { return drive_.Mount(Path("backing"), Path("control"), Path("drive")); }

  // The drive comes back: mounted afresh, without failures.
  void BringDriveBack() {
    drive_.Unmount();
    drive_.SetControl("");
    ASSERT_EQ(MountDrive(), "");
  }

  // The drive comes back and the next run copies the rest, `added` bytes.
  void ExpectResumedCopyCompletes(const std::string& added) {
    ASSERT_NO_FATAL_FAILURE(BringDriveBack());
    const RunResult resumed = CopyToDestination();
    EXPECT_EQ(resumed.status, 0);
    EXPECT_EQ(resumed.out, CompleteLine(added));
    EXPECT_EQ(ReadFile("copy"), source_);
  }

  RunResult CopyToDestination() { return Run({drive_.SourcePath(), "copy", "64K"}); }

  // Waits until the destination holds at least `bytes`, so that a run is known to be
  // copying.
  void AwaitDestinationSize(long bytes) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    struct stat st;
    while (stat(Path("copy").c_str(), &st) != 0 || st.st_size < bytes) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the copy made no progress";
      std::this_thread::sleep_for(1ms);
    }
  }

  const std::string source_ = RandomBytes(kSourceSize, 6);
  FailingDrive drive_;
};

TEST_F(FailingDriveTest, ReadErrorStopsBeforeTheFailingBlockAndTheNextRunCompletesTheCopy) {
  drive_.SetControl("fail_from 333000\n");  // inside the sixth block

  const RunResult failed = CopyToDestination();

  EXPECT_EQ(failed.status, 0);
  EXPECT_EQ(failed.out, ErrorLine(FailureMessage("Unknown Run-Time error : 1117",  // EIO
                                                 "Unknown Run-Time error : 152")) +
                            IncompleteLine("327680"));
  EXPECT_EQ(ReadFile("copy"), source_.substr(0, 5 * kBlock));

  ExpectResumedCopyCompletes("720896");
}

// A resumed copy whose end an earlier run lost: the source cannot be read where the end is
// compared, so nothing can be judged or mended, and the run may not say complete although
// the sizes agree. Once the drive reads again, the next run mends the end.
TEST_F(FailingDriveTest, TailCheckThatCannotReadTheSourceEndsWithoutComplete) {
  std::string lost = source_;
  lost.replace(kSourceSize - 200000, 200000, std::string(200000, '\0'));
  WriteFile("copy", lost);
  drive_.SetControl("fail_from 900000\n");

  const RunResult failed = CopyToDestination();

  EXPECT_EQ(failed.status, 0);
  EXPECT_EQ(failed.out, ErrorLine(FailureMessage("Unknown Run-Time error : 1117",  // EIO
                                                 "Unknown Run-Time error : 152")) +
                            IncompleteLine("0"));
  EXPECT_TRUE(ReadFile("copy") == lost);

  ExpectResumedCopyCompletes("0");
}

// A destination deleted while the run copies to it is gone once the program ends: the
// run says so and never says complete.
TEST_F(FailingDriveTest, DestinationDeletedDuringTheCopyGetsNoComplete) {
  drive_.SetControl("slow_ms 20\n");
  StartedRun run = Start({drive_.SourcePath(), "copy", "64K"});
  AwaitDestinationSize(kBlock);
  ASSERT_EQ(unlink(Path("copy").c_str()), 0);

  const RunResult result = Finish(run);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, ErrorLine("File not found") + IncompleteLine("1048576"));
}

struct Disappearance {
  const char* name;
  const char* control;
  const char* message;
  const char* message_under_wine;
};

void PrintTo(const Disappearance& way, std::ostream* out) { *out << way.name; }

class DriveGoneTest : public FailingDriveTest,
                      public ::testing::WithParamInterface<Disappearance> {};

TEST_P(DriveGoneTest, DriveLostMidCopyGivesTheErrorLineThenTheFallbackAndTheNextRunCompletes) {
  // The drive goes once 300,000 bytes were read: the fifth block is the last one served.
  drive_.SetControl(GetParam().control);

  const RunResult failed = CopyToDestination();

  EXPECT_EQ(failed.status, 0);
  EXPECT_EQ(failed.out,
            ErrorLine(FailureMessage(GetParam().message, GetParam().message_under_wine)) +
                FallbackLine());
  EXPECT_EQ(ReadFile("copy"), source_.substr(0, 5 * kBlock));

  ExpectResumedCopyCompletes("720896");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DriveGoneTest,
    ::testing::Values(
        // The mount loses its server, as when a drive is pulled: ENOTCONN from then on.
        Disappearance{"MountVanishes", "vanish_after 300000\n", "Unknown Run-Time error : 064",
                      "Unknown Run-Time error : 162"},
        // The mount stays but every call fails: EIO, or ENXIO for a device that is gone.
        Disappearance{"DeviceFailsWithEio", "gone_after 300000 5\n",
                      "Unknown Run-Time error : 1117", "Unknown Run-Time error : 152"},
        Disappearance{"DeviceGoneWithEnxio", "gone_after 300000 6\n",
                      "Unknown Run-Time error : 1167", "Unknown Run-Time error : 433"}),
    [](const ::testing::TestParamInfo<Disappearance>& info) { return info.param.name; });

TEST_F(FailingDriveTest, SourceThatGrowsDuringTheCopyIsCopiedToItsNewSize) {
  drive_.SetControl("size 262144\nslow_ms 50\n");
  StartedRun run = Start({drive_.SourcePath(), "copy", "32K"});
  AwaitDestinationSize(32 * 1024);

  drive_.SetControl("size 1048576\n");
  const RunResult result = Finish(run);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, CompleteLine("1048576"));
  EXPECT_EQ(ReadFile("copy"), source_);
}

// The count is the destination's growth since the resume point, whoever grew it: another
// process extends the destination past 4 GiB (a sparse end) while the copy runs, and the
// line counts more bytes than 32 bits hold.
TEST_F(FailingDriveTest, DestinationGrownPast4GiBDuringTheCopyCountsBeyond32Bits) {
  constexpr off_t kGrownSize = (off_t{5} << 30) + 3;
  drive_.SetControl("slow_ms 50\n");
  StartedRun run = Start({drive_.SourcePath(), "copy", "64K"});
  AwaitDestinationSize(kBlock);

  ASSERT_EQ(truncate(Path("copy").c_str(), kGrownSize), 0);
  const RunResult result = Finish(run);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, IncompleteLine("5368709123"));
  std::string copied(kSourceSize, '\0');
  std::ifstream(Path("copy"), std::ios::binary).read(copied.data(), kSourceSize);
  EXPECT_EQ(copied, source_);
}

// A share that goes away can serve zeros for what it no longer has and then a shorter
// file: a source whose size falls under the copy stops it, and the run never says
// complete; once the drive is back, the next run checks the end and completes the copy.
TEST_F(FailingDriveTest, SourceThatShrinksDuringTheCopyStopsItIncomplete) {
  drive_.SetControl("slow_ms 50\n");
  StartedRun run = Start({drive_.SourcePath(), "copy", "32K"});
  AwaitDestinationSize(64 * 1024);

  drive_.SetControl("size 40000\n");
  const RunResult result = Finish(run);

  EXPECT_EQ(result.status, 0);
  const std::string copied = ReadFile("copy");
  EXPECT_EQ(result.out, ErrorLine("Read past end of file") +
                            IncompleteLine(std::to_string(copied.size())));
  EXPECT_TRUE(copied == source_.substr(0, copied.size()));

  BringDriveBack();
  const RunResult resumed = CopyToDestination();
  EXPECT_EQ(resumed.out, CompleteLine(std::to_string(source_.size() - copied.size())));
  EXPECT_TRUE(ReadFile("copy") == source_);
}

TEST_F(FailingDriveTest, SizeLargerThanWhatTheDriveServesEndsTheCopyIncomplete) {
  // The size still says 1 MiB, but reads give nothing past 300,000 bytes, as with a stale
  // size: the copy ends there, in bounded time, and says it is incomplete.
  drive_.SetControl("serve_until 300000\n");
  RunOptions bounded;
  bounded.time_limit = 60s;

  const RunResult cut = Run({drive_.SourcePath(), "copy", "64K"}, bounded);

  EXPECT_EQ(cut.status, 0);
  EXPECT_EQ(cut.out, IncompleteLine("300000"));
  EXPECT_EQ(ReadFile("copy"), source_.substr(0, 300000));

  ExpectResumedCopyCompletes("748576");
}

TEST_F(FailingDriveTest, SecondRunOnTheSameDestinationIsRefusedWhileTheFirstCopies) {
  drive_.SetControl("slow_ms 30\n");
  StartedRun first = Start({drive_.SourcePath(), "copy", "64K"});
  AwaitDestinationSize(kBlock);
  // Held in the middle of its copy, however long the second run takes to start.
  kill(first.pid, SIGSTOP);

  const RunResult second = CopyToDestination();
  kill(first.pid, SIGCONT);
  const RunResult first_result = Finish(first);

  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, ErrorLine("Access denied") + FallbackLine());
  EXPECT_EQ(first_result.status, 0);
  EXPECT_EQ(first_result.out, CompleteLine("1048576"));
  EXPECT_EQ(ReadFile("copy"), source_);
}

}  // namespace
}  // namespace tolvane::e2e
