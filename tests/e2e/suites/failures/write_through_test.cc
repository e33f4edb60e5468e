// The copy writes the destination through to its device before the report measures it,
// and an existing destination before its size is trusted. A copy onto the test file system
// (tests/failing_fs) shows the requests in the drive's log; a write-back that the drive
// fails takes back the bytes it refused, or leaves an earlier run's bytes alone and the
// verdict unsaid.

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "e2e/rigs/failing_drive.h"
#include "e2e/runner/harness.h"

namespace tolvane::e2e {
namespace {

constexpr int kSourceSize = 300000;

// The drive's EIO, as the Linux build and as Wine (ERROR_NOT_READY) report it.
std::string WriteBackFailure() {
  return ErrorLine(TestingWindowsBuild() ? "Unknown Run-Time error : 152"
                                         : "Unknown Run-Time error : 1117");
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class WriteThroughTest : public E2eTest {
 protected:
  void SetUp() override {
    WriteFile("source", source_);
    WriteFile("backing", "");
    WriteFile("backing.dest", "");  // the drive serves "dest", kept in this file
    const std::string why = drive_.Mount(Path("backing"), Path("control"), Path("drive"));
    if (!why.empty()) GTEST_SKIP() << why;
  }

  RunResult CopyOntoTheDrive() { return Run({"source", drive_.DestPath(), "64K"}); }

  // Under `control`, a drive whose file system does not take write-throughs: every run
  // copies the whole source and keeps it, with no verdict, until the drive takes them.
  void ExpectNoVerdictUntilTheDriveTakesWriteThroughs(const std::string& control) {
    drive_.SetControl(control);
    for (const char* run : {"the copy", "a run after it"}) {
      SCOPED_TRACE(run);
      const RunResult result = CopyOntoTheDrive();
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.out, FallbackLine());
      EXPECT_TRUE(ReadFile("backing.dest") == source_);
    }
    drive_.SetControl("");
    EXPECT_EQ(CopyOntoTheDrive().out, CompleteLine("0"));
  }

  // The drive takes no more than `bytes` of its destination onto its device: a
  // write-through of more fails with EIO.
  void RefuseWriteBackAbove(std::int64_t bytes) {
    drive_.SetControl("fail_sync 5\nfail_sync_above " + std::to_string(bytes) + "\n");
  }

  const std::string source_ = RandomBytes(kSourceSize, 11);
  FailingDrive drive_;
};

TEST_F(WriteThroughTest, DestinationIsWrittenThroughAfterItsLastBlockAndBeforeTheReportMeasures) {
  const RunResult result = CopyOntoTheDrive();

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, CompleteLine("300000"));
  EXPECT_TRUE(ReadFile("backing.dest") == source_);
  const std::vector<std::string> requests = drive_.Requests();
  const auto first_write = std::find(requests.begin(), requests.end(), "write /dest");
  const auto last_write = std::find(requests.rbegin(), requests.rend(), "write /dest").base();
  ASSERT_NE(last_write, requests.begin()) << "no write reached the drive:\n" << Joined(requests);
  // The destination existed (empty): it is written through before its size is taken.
  EXPECT_NE(std::find(requests.begin(), first_write, "fsync /dest"), first_write)
      << Joined(requests);
  const auto write_through = std::find(last_write, requests.end(), "fsync /dest");
  ASSERT_NE(write_through, requests.end()) << "never written through:\n" << Joined(requests);
  EXPECT_NE(std::find(write_through, requests.end(), "getattr /dest"), requests.end())
      << "not measured after the write-through:\n" << Joined(requests);
  if (TestingNativeBuild()) {
    // The first look at the destination after its last block is the report's size query.
    EXPECT_EQ(std::find(last_write, write_through, "getattr /dest"), write_through)
        << "measured before the write-through:\n" << Joined(requests);
  }
  // Wine looks at the file itself (a getattr) before it passes the request on, so there
  // the order of the report's own steps rests on the unit tests of the same code.
}

// The bytes the device refused are cut off again: a later run would take them for copied.
// The run says what failed, and the verdict counts what remains.
TEST_F(WriteThroughTest, RefusedWriteBackIsCutOffAndTheNextRunCopiesItAgain) {
  RefuseWriteBackAbove(0);

  const RunResult failed = CopyOntoTheDrive();

  EXPECT_EQ(failed.status, 0);
  EXPECT_EQ(failed.out, WriteBackFailure() + IncompleteLine("0"));
  EXPECT_EQ(ReadFile("backing.dest").size(), 0u);

  drive_.SetControl("");
  const RunResult copied = CopyOntoTheDrive();
  EXPECT_EQ(copied.status, 0);
  EXPECT_EQ(copied.out, CompleteLine("300000"));
  EXPECT_TRUE(ReadFile("backing.dest") == source_);
}

// What an earlier run left cannot be confirmed on the device: nothing is taken from it or
// added to it, and its size is no basis for a verdict.
TEST_F(WriteThroughTest, EarlierRunsBytesThatCannotBeWrittenThroughAreLeftWithoutAVerdict) {
  WriteFile("backing.dest", source_.substr(0, 100000));
  RefuseWriteBackAbove(0);

  const RunResult failed = CopyOntoTheDrive();

  EXPECT_EQ(failed.status, 0);
  EXPECT_EQ(failed.out, WriteBackFailure() + FallbackLine());
  EXPECT_TRUE(ReadFile("backing.dest") == source_.substr(0, 100000));

  drive_.SetControl("");
  const RunResult copied = CopyOntoTheDrive();
  EXPECT_EQ(copied.out, CompleteLine("200000"));
  EXPECT_TRUE(ReadFile("backing.dest") == source_);
}

// A file system that says it does not do write-throughs (EOPNOTSUPP on Linux, which Wine
// gives the Windows build as ERROR_NOT_SUPPORTED, a redirector's answer) has failed nothing:
// taken for a failure, it would cut the destination back to 0 on every run, and the copy
// could never get past 0 bytes. The copy is whole, and no run claims a verdict.
TEST_F(WriteThroughTest, WriteThroughNotSupportedNeverHoldsTheCopyAtZero) {
  ExpectNoVerdictUntilTheDriveTakesWriteThroughs("fail_sync " + std::to_string(EOPNOTSUPP) + "\n");
}

// A file system that answers every write-through with EINTR (a FUSE daemon passing its
// own interruptions on) would have the run retry for ever: the retries are bounded, and the
// interruption then stands as the write-through's failure. Linux only: Wine keeps its own
// counsel on an interrupted call.
using LinuxInterruptedForEverTest = WriteThroughTest;

TEST_F(LinuxInterruptedForEverTest, WriteThroughInterruptedForEverEndsTheRunWithItsFailure) {
  drive_.SetControl("fail_sync " + std::to_string(EINTR) + "\n");
  RunOptions bounded;
  bounded.time_limit = std::chrono::seconds(20);

  const RunResult fresh = Run({"source", drive_.DestPath(), "64K"}, bounded);

  EXPECT_EQ(fresh.status, 0);
  EXPECT_EQ(fresh.out, ErrorLine("Unknown Run-Time error : 162") + FallbackLine());
}

// Write-throughs the destination's file system does not take (Windows answers
// ERROR_INVALID_FUNCTION; Wine does so for a drive that answers EISDIR): nothing failed,
// so the whole source is copied and nothing is taken back, but nothing is confirmed on the
// device either, so no run claims a verdict, not even once the copy is whole.
using WindowsWriteThroughTest = WriteThroughTest;

TEST_F(WindowsWriteThroughTest,
       WriteThroughTheFileSystemDoesNotTakeLeavesEveryRunWithoutAVerdict) {
  ExpectNoVerdictUntilTheDriveTakesWriteThroughs("fail_sync " + std::to_string(EISDIR) + "\n");
}

// Linux answers EINVAL for a regular file whose file system does not take write-throughs,
// and ext4 over a device that vanished answered so after losing the writes: for a file, the
// answer confirms nothing. The copy goes on and keeps its bytes, and no run claims a
// verdict until a write-through is taken, also when earlier ones were.
using LinuxWriteThroughAnsweredInvalidTest = WriteThroughTest;

TEST_F(LinuxWriteThroughAnsweredInvalidTest, NoRunClaimsAVerdictUntilTheDeviceConfirms) {
  const struct {
    const char* when;
    std::string control;
  } cases[] = {{"every write-through", "fail_sync " + std::to_string(EINVAL) + "\n"},
               {"once the first stretch was confirmed",
                "fail_sync " + std::to_string(EINVAL) + "\nfail_sync_above 4096\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    WriteFile("backing.dest", "");
    drive_.SetControl(c.control);

    const RunResult result = CopyOntoTheDrive();

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, FallbackLine());
    EXPECT_TRUE(ReadFile("backing.dest") == source_);

    drive_.SetControl("");
    EXPECT_EQ(CopyOntoTheDrive().out, CompleteLine("0"));
  }
}

using NothingToWriteThroughTest = E2eTest;

// A character device keeps nothing to write through and is left alone: /dev/null takes
// every block and keeps no size, and the report says so as it always has. (Wine takes the
// path as the same device.)
TEST_F(NothingToWriteThroughTest, CharacterDeviceDestinationGetsItsVerdictLine) {
  WriteFile("source", "abc");
  const RunResult result = Run({"source", "/dev/null", "1K"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, IncompleteLine("0"));
}

}  // namespace
}  // namespace tolvane::e2e
