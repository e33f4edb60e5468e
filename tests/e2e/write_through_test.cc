// The report writes the destination through to its device before it measures it. A copy
// onto the test file system (tests/failing_fs) shows the request in the drive's log, and a
// write-back that the drive fails turns the verdict into the fallback line.

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/failing_drive.h"
#include "e2e/harness.h"

namespace tolvane::e2e {
namespace {

constexpr int kSourceSize = 300000;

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

  const std::string source_ = RandomBytes(kSourceSize, 11);
  FailingDrive drive_;
};

TEST_F(WriteThroughTest, DestinationIsWrittenThroughAfterItsLastBlockAndBeforeTheReportMeasures) {
  const RunResult result = CopyOntoTheDrive();

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, CompleteLine("300000"));
  EXPECT_EQ(ReadFile("backing.dest"), source_);
  const std::vector<std::string> requests = drive_.Requests();
  const auto last_write = std::find(requests.rbegin(), requests.rend(), "write /dest").base();
  ASSERT_NE(last_write, requests.begin()) << "no write reached the drive:\n" << Joined(requests);
  // The blocks go to the system without waiting: only the report asks for the device.
  EXPECT_EQ(std::find(requests.begin(), last_write, "fsync /dest"), last_write)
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

TEST_F(WriteThroughTest, FailedWriteBackGivesTheFallbackLineAndTheNextRunConfirmsTheCopy) {
  drive_.SetControl("fail_sync 5\n");  // EIO

  const RunResult failed = CopyOntoTheDrive();

  EXPECT_EQ(failed.status, 0);
  EXPECT_EQ(failed.out, FallbackLine());
  EXPECT_EQ(ReadFile("backing.dest"), source_);

  drive_.SetControl("");
  const RunResult confirmed = CopyOntoTheDrive();
  EXPECT_EQ(confirmed.status, 0);
  EXPECT_EQ(confirmed.out, CompleteLine("0"));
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
