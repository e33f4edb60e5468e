// What the unit tests of the copy, the report and the driver share: a fake platform, the
// run-time started over it and a fresh program state; the program's lines
// (support/expected_lines.h); and a check of a failure's type and message together.

#ifndef TOLVANE_TESTS_SUPPORT_FAKE_RUN_TEST_H_
#define TOLVANE_TESTS_SUPPORT_FAKE_RUN_TEST_H_

#include <gtest/gtest.h>

#include <string>

#include "copy/program_state.h"
#include "rt/failures.h"
#include "rt/runtime.h"
#include "support/expected_lines.h"
#include "support/fake_platform.h"

namespace tolvane {

// The source is opened first, so it gets the first file handle.
inline constexpr Handle kSourceHandle = FakePlatform::kFirstFileHandle;
inline constexpr Handle kDestHandle = FakePlatform::kFirstFileHandle + 1;

class FakeRunTest : public ::testing::Test {
 protected:
  FakeRunTest() { StartRuntime(rt_); }

  // Everything written on standard output.
  std::string& Out() { return fake_.console[FakePlatform::kStdOut]; }

  FakePlatform fake_;
  Runtime rt_{fake_};
  ProgramState state_;
};

// Runs `body` and checks that it raises a `Failure` with exactly `message`.
template <class Failure, class Body>
void ExpectFailure(Body&& body, const std::string& message) {
  try {
    body();
    ADD_FAILURE() << "no failure was raised; expected \"" << message << "\"";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Message(), message);
  } catch (const Exception& other) {
    ADD_FAILURE() << "raised " << other.ClassName() << " \"" << other.Message() << "\"";
  }
}

}  // namespace tolvane

#endif  // TOLVANE_TESTS_SUPPORT_FAKE_RUN_TEST_H_
