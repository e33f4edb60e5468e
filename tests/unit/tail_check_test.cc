// A resumed copy compares the destination's last stretch with the source and writes the
// source's bytes again from the first that differs, when the destination begins as the
// source begins.

#include "copy/tail_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "copy/copy_phase.h"
#include "copy/durable_size.h"
#include "copy/program_state.h"
#include "rt/os_error.h"
#include "support/fake_platform.h"
#include "support/fake_run_test.h"

namespace tolvane {
namespace {

using Call = FakePlatform::Call;

std::string Source() {
  std::string bytes;
  for (int i = 0; i < 10000; ++i) bytes += static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return bytes;
}

struct TailCase {
  const char* name;
  std::string dest_before;
  std::string dest_after;
  int mended;  // bytes written again below the resume point
};

const std::string kSource = Source();
constexpr std::size_t kEnd = 8000;  // the resume point of every row

std::string Replaced(std::string bytes, std::size_t at, const std::string& with) {
  return bytes.replace(at, with.size(), with);
}

const TailCase kTailCases[] = {
    {"EqualTailIsLeftAlone", kSource.substr(0, kEnd), kSource, 0},
    {"TailOfZerosIsWrittenAgain", Replaced(kSource.substr(0, kEnd), 6000, std::string(2000, '\0')),
     kSource, 2000},
    {"LastByteThatDiffersIsWrittenAgain", Replaced(kSource.substr(0, kEnd), kEnd - 1, "\x01"),
     kSource, 1},
    // Only the first byte that differs counts: from there on everything is written again.
    {"EverythingFromTheFirstDifferenceIsWrittenAgain",
     Replaced(Replaced(kSource.substr(0, kEnd), 5000, "\x01"), 7000, "\x01"), kSource, 3000},
    {"DestinationWithinTheFirstStretchIsComparedWhole", kSource.substr(0, 3000), kSource, 0},
    // A destination whose beginning is not the source's is another file: extended as ever.
    {"AnotherFileIsExtendedAsItIs", Replaced(kSource.substr(0, kEnd), 0, "X"),
     Replaced(kSource, 0, "X"), 0},
    {"AnotherFileWithATailOfZerosKeepsIt",
     Replaced(Replaced(kSource.substr(0, kEnd), 0, "X"), 7000, std::string(1000, '\0')),
     Replaced(Replaced(kSource, 0, "X"), 7000, std::string(1000, '\0')), 0},
};

class TailCheckTest : public FakeRunTest, public ::testing::WithParamInterface<TailCase> {
 protected:
  void Run() {
    state_.SourceName = "src";
    state_.DestName = "dst";
    state_.BufferSize = 4096;
    RunCopyPhase(rt_, state_);
  }

  // The bytes written below the resume point: all written, less the copy's growth.
  int MendedBytes(std::size_t size_before) {
    int written = 0;
    for (const std::string& call : fake_.calls) {
      if (call.starts_with("WriteFile ")) written += std::stoi(call.substr(10));
    }
    for (const std::int32_t line : fake_.console_writes[FakePlatform::kStdOut]) written -= line;
    return written - static_cast<int>(fake_.FileBytes("dst")->size() - size_before);
  }
};

TEST_P(TailCheckTest, MendsFromTheFirstDifferenceOnlyInTheSourcesOwnCopy) {
  const TailCase& c = GetParam();
  fake_.AddFile("src", kSource);
  fake_.AddFile("dst", c.dest_before);
  Run();
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(state_.ResumeOffset, static_cast<std::int64_t>(c.dest_before.size()));
  EXPECT_EQ(MendedBytes(c.dest_before.size()), c.mended);
  EXPECT_TRUE(fake_.FileBytes("dst") == c.dest_after);
}

INSTANTIATE_TEST_SUITE_P(Tails, TailCheckTest, ::testing::ValuesIn(kTailCases),
                         [](const auto& info) { return std::string(info.param.name); });

class TailCheckFailureTest : public TailCheckTest {};

// Only the last stretch a cut-off run can have left unconfirmed is read again, and the
// system is asked to read it from the device rather than from its cache.
TEST_F(TailCheckFailureTest, OnlyTheStretchACutOffRunCanHaveLeftIsReadFromTheDevice) {
  const std::string dest = kSource.substr(0, kEnd);
  fake_.AddFile("src", kSource);
  fake_.AddFile("dst", dest);
  Run();
  const std::string expected = "ReadFromDevice " + std::to_string(kFirstStretch) + " " +
                               std::to_string(kEnd - kFirstStretch);
  EXPECT_NE(std::find(fake_.calls.begin(), fake_.calls.end(), expected), fake_.calls.end());
  static_assert(kEnd < kUnconfirmedReach, "the whole tail is within reach here");
}

TEST_F(TailCheckFailureTest, ReadFailureWhileCheckingEndsTheRunBeforeAnythingIsWritten) {
  const std::string dest = Replaced(kSource.substr(0, kEnd), 6000, std::string(2000, '\0'));
  fake_.AddFile("src", kSource);
  fake_.AddFile("dst", dest);
  // The tail, after the beginning.
  fake_.Fail(Call::kReadFromDevice, 2, kErrorIoDevice, false, kDestHandle);
  Run();
  EXPECT_EQ(Out(), ErrorLine("Unknown Run-Time error : 1117"));
  EXPECT_TRUE(fake_.FileBytes("dst") == dest);
}

// Mended bytes lie below the resume point, where no cut can take them back: they are
// written through before the copy goes on, and if the device refuses, the size is in doubt.
TEST_F(TailCheckFailureTest, MendedBytesAreWrittenThroughAtOnceOrLeaveTheSizeInDoubt) {
  fake_.AddFile("src", kSource);
  fake_.AddFile("dst", Replaced(kSource.substr(0, kEnd), 6000, std::string(2000, '\0')));
  fake_.Fail(Call::kFlushFileBuffers, 2, kErrorIoDevice);  // the first confirms the earlier run
  Run();
  EXPECT_EQ(Out(), ErrorLine("Unknown Run-Time error : 1117"));
  EXPECT_TRUE(state_.dest_size_in_doubt);
  EXPECT_EQ(fake_.FileBytes("dst")->size(), kEnd);
}

}  // namespace
}  // namespace tolvane
