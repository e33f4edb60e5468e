// What the unit tests of the copy, the report and the driver share: a fake platform, the
// run-time started over it and a fresh program state; the program's lines
// (support/expected_lines.h); and the check of a failure's type and message together
// (support/failure_text.h).

#ifndef TOLVANE_TESTS_SUPPORT_FAKE_RUN_TEST_H_
#define TOLVANE_TESTS_SUPPORT_FAKE_RUN_TEST_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "copy/program_state.h"
#include "rt/runtime.h"
#include "rt/termination.h"
#include "support/expected_lines.h"
#include "support/fake_platform.h"
#include "support/failure_text.h"

namespace tolvane {

// The source is opened first, so it gets the first file handle.
inline constexpr Handle kSourceHandle = FakePlatform::kFirstFileHandle;
inline constexpr Handle kDestHandle = FakePlatform::kFirstFileHandle + 1;

// A fake platform and the run-time started over it, with the system's and the console's
// code pages that the run-time reads at start-up; for one row of a table.
struct FakeRun {
  explicit FakeRun(std::uint16_t system_page = 932, std::uint16_t console_page = 932) {
    fake.acp = system_page;
    fake.console_cp = console_page;
    StartRuntime(rt);
  }
  ~FakeRun() { StopRuntime(rt); }
  FakeRun(const FakeRun&) = delete;
  FakeRun& operator=(const FakeRun&) = delete;

  FakePlatform fake;
  Runtime rt{fake};
};

// The same for a whole test, with a fresh program state.
class FakeRunTest : public ::testing::Test {
 protected:
  // A fixture whose tests choose the code pages, or are about the moments before the
  // start, passes false and calls Start itself.
  explicit FakeRunTest(bool start_now = true) {
    if (start_now) StartRuntime(rt_);
  }
  ~FakeRunTest() override { StopRuntime(rt_); }

  // Starts the run-time with these code pages, which it reads at start-up.
  void Start(std::uint16_t system_page = 932, std::uint16_t console_page = 932) {
    fake_.acp = system_page;
    fake_.console_cp = console_page;
    StartRuntime(rt_);
  }

  // Everything written on standard output.
  std::string& Out() { return fake_.console[FakePlatform::kStdOut]; }

  FakePlatform fake_;
  Runtime rt_{fake_};
  ProgramState state_;
};

}  // namespace tolvane

#endif  // TOLVANE_TESTS_SUPPORT_FAKE_RUN_TEST_H_
