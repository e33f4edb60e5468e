/*
 * Checks the status line drawn on standard error while a copy runs. The tests note blocks and
 * begin or end file operations, then set the fake clock and run one tick by hand, so the expected
 * text depends on chosen moments and not on real time. Without a console on standard error, no
 * ticker runs at all.
 */
#include "copy/copy_progress.h"

#include <gtest/gtest.h>

#include <string>

#include "copy/file_activity.h"
#include "rt/terminal.h"
#include "support/fake_platform.h"

namespace tolvane {
namespace {

constexpr Handle kErr = FakePlatform::kStdErr;
constexpr std::int64_t kMiB = 1048576;

// The watcher over a fake terminal, its looks made by the test at moments of the fake's
// clock.
class CopyProgressTest : public ::testing::Test {
 protected:
  CopyProgressTest() {
    // Must come before Open and the start: with no console here the ticker stays off, as the
    // redirected test shows.
    fake_.consoles.insert(kErr);
    terminal_.Open(fake_, kErr);
    StartShowingProgress(fake_, terminal_, progress_, activity_, NumberFormat{});
  }

  // The status line after a look at `at_ms`.
  std::string LookAt(std::uint64_t at_ms) {
    // The clock moves first so that the tick sees at_ms. The screen text piles up, so the current
    // line is what follows the last carriage return.
    fake_.clock_ms = at_ms;
    fake_.RunTick();
    const std::string& screen = fake_.console_text[kErr];
    const std::size_t start = screen.rfind('\r');
    return start == std::string::npos ? screen : screen.substr(start + 1);
  }

  FakePlatform fake_;
  Terminal terminal_;
  FileActivity activity_;
  CopyProgress progress_;
};

TEST_F(CopyProgressTest, ShowsTheFiguresWithTheRateOverTheLastSecondsAndTheTimeLeft) {
  ASSERT_TRUE(fake_.ticker_running);
  EXPECT_EQ(LookAt(0), "");  // nothing copied yet, nothing waited for
  // 1 MiB a second for the first ten seconds, then 4 MiB a second.
  for (std::uint64_t second = 1; second <= 10; ++second) {
    progress_.NoteBlock(kMiB, kMiB + static_cast<std::int64_t>(second) * kMiB, 100 * kMiB,
                        second * 1000);
    LookAt(second * 1000);
  }
  EXPECT_EQ(LookAt(10000), "11.0 MiB / 100.0 MiB  11%  +10.0 MiB  1.0 MiB/s  0:01:29");
  for (std::uint64_t second = 11; second <= 20; ++second) {
    progress_.NoteBlock(kMiB, 11 * kMiB + static_cast<std::int64_t>(second - 10) * 4 * kMiB,
                        100 * kMiB, second * 1000);
    LookAt(second * 1000);
  }
  // An average since the start would give 50 MiB / 20 s = 2.5 MiB/s. The 49 MiB left at 4 MiB/s
  // take 12.25 s, rounded up to 13.
  EXPECT_EQ(LookAt(20000), "51.0 MiB / 100.0 MiB  51%  +50.0 MiB  4.0 MiB/s  0:00:13");
}

TEST_F(CopyProgressTest, AnOperationThatDoesNotReturnIsShownWithItsFileAndTime) {
  progress_.NoteBlock(0, kMiB, 4 * kMiB, 0);
  activity_.Begin(FileRole::kSource, FileOperation::kReading);
  EXPECT_EQ(LookAt(500), "1.0 MiB / 4.0 MiB  25%  +1.0 MiB");
  EXPECT_EQ(LookAt(2000), "1.0 MiB / 4.0 MiB  25%  +1.0 MiB  0 B/s");
  // The wait counts from the first look that saw the operation, at 500: 2.5 s, shown as 2. At 2000
  // it was 1.5 s, and the rate still stood here.
  EXPECT_EQ(LookAt(3000), "1.0 MiB / 4.0 MiB  25%  +1.0 MiB  waiting 2 s for the source (reading)");
  activity_.End();
  activity_.Begin(FileRole::kDestination, FileOperation::kWriting);
  // Another operation: timed afresh.
  EXPECT_EQ(LookAt(4000), "1.0 MiB / 4.0 MiB  25%  +1.0 MiB  0 B/s");
}

TEST_F(CopyProgressTest, OnceTheProgramHasSpokenOnlyWhatIsStillWaitedForIsShown) {
  progress_.NoteBlock(0, 4 * kMiB, 4 * kMiB, 0);
  EXPECT_EQ(LookAt(1000), "4.0 MiB / 4.0 MiB  100%  +4.0 MiB  0 B/s");
  terminal_.WithStatusCleared([] {});
  activity_.Begin(FileRole::kDestination, FileOperation::kWritingThrough);
  EXPECT_EQ(LookAt(1500), "");
  // Counted from the look at 1500: 63.5 s, cut to whole seconds.
  EXPECT_EQ(LookAt(65000), "waiting 0:01:03 for the destination (writing through)");
  activity_.End();
  EXPECT_EQ(LookAt(65500), "");
}

TEST(CopyProgressRedirectedTest, NothingWatchesWhereNoPersonReads) {
  FakePlatform fake;
  Terminal terminal;
  terminal.Open(fake, kErr);
  FileActivity activity;
  CopyProgress progress;
  StartShowingProgress(fake, terminal, progress, activity, NumberFormat{});
  EXPECT_FALSE(fake.ticker_running);
}

}  // namespace
}  // namespace tolvane
