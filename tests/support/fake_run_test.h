// What the unit tests of the copy, the report and the driver share: a fake platform, the
// run-time started over it and a fresh program state; the whole lines the program writes,
// as their Shift_JIS bytes; and a check of a failure's type and message together.

#ifndef TOLVANE_TESTS_SUPPORT_FAKE_RUN_TEST_H_
#define TOLVANE_TESTS_SUPPORT_FAKE_RUN_TEST_H_

#include <gtest/gtest.h>

#include <string>

#include "copy/program_state.h"
#include "rt/failures.h"
#include "rt/runtime.h"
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

// "エラー: " + message
inline std::string ErrorLine(const std::string& message) {
  return "\x83\x47\x83\x89\x81\x5b\x3a\x20" + message + "\r\n";
}

// "完了 (" + count + "バイト増加)"
inline std::string CompleteLine(const std::string& count) {
  return "\x8a\xae\x97\xb9\x20\x28" + count + "\x83\x6f\x83\x43\x83\x67\x91\x9d\x89\xc1\x29\r\n";
}

// "未完了 (" + count + "バイト増加)"
inline std::string IncompleteLine(const std::string& count) {
  return "\x96\xa2\x8a\xae\x97\xb9\x20\x28" + count +
         "\x83\x6f\x83\x43\x83\x67\x91\x9d\x89\xc1\x29\r\n";
}

// "ドライブが切断されたため増加バイト数の確認に失敗しました", without the line end.
inline const std::string kFallbackText =
    "\x83\x68\x83\x89\x83\x43\x83\x75\x82\xaa\x90\xd8\x92\x66\x82\xb3\x82\xea\x82\xbd\x82\xbd"
    "\x82\xdf\x91\x9d\x89\xc1\x83\x6f\x83\x43\x83\x67\x90\x94\x82\xcc\x8a\x6d\x94\x46\x82\xc9"
    "\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd";

inline std::string FallbackLine() { return kFallbackText + "\r\n"; }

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
