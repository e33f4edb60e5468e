#include "copy/copy_phase.h"

#include <gtest/gtest.h>

#include "copy/program_state.h"
#include "rt/runtime.h"
#include "support/fake_platform.h"

namespace tolvane {
namespace {

class CopyPhaseTest : public ::testing::Test {
 protected:
  CopyPhaseTest() { StartRuntime(rt_); }

  void Run(const std::string& source, const std::string& dest, std::int32_t buffer_size) {
    state_.SourceName = source;
    state_.DestName = dest;
    state_.BufferSize = buffer_size;
    RunCopyPhase(rt_, state_);
  }

  FakePlatform fake_;
  Runtime rt_{fake_};
  ProgramState state_;
};

TEST_F(CopyPhaseTest, FreshCopyCopiesTheWholeSourceInBlocks) {
  fake_.AddFile("src", "0123456789");
  Run("src", "dst", 4);
  EXPECT_EQ(fake_.FileBytes("dst"), "0123456789");
  EXPECT_EQ(fake_.CountCalls(FakePlatform::Call::kReadFile), 3);
  EXPECT_EQ(fake_.console[FakePlatform::kStdOut], "");
}

}  // namespace
}  // namespace tolvane
