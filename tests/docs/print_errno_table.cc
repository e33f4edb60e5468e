// Prints the code's errno-to-message table in the README's table form, one errno to a row:
// the message a failed call with that errno shows after "エラー: ", for every errno whose
// message differs from that of an unknown one, then "any other" with that message.
// errno_table_documented_test.sh compares it with the README's and the manual page's tables.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "rt/failures.h"
#include "rt/io_result.h"
#include "rt/platform/errno_table_posix.h"
#include "rt/runtime.h"
#include "rt/termination.h"
#include "support/fake_platform.h"

namespace tolvane {
namespace {

// Linux errno values are small; this bound leaves room for new ones.
constexpr int kLastErrno = 4095;

std::string MessageFor(Runtime& rt, int errno_value) {
  try {
    std::rethrow_exception(
        FailureForIoCode(rt, IoCodeFromOsError(WindowsErrorFromErrno(errno_value))));
  } catch (const Exception& e) {
    return e.Message();
  }
}

}  // namespace
}  // namespace tolvane

int main() {
  tolvane::FakePlatform platform;
  tolvane::Runtime rt{platform};
  tolvane::StartRuntime(rt);
  // No errno is 0, so 0 reads as any errno the table does not name.
  const std::string any_other = tolvane::MessageFor(rt, 0);
  for (int value = 1; value <= tolvane::kLastErrno; ++value) {
    const char* name = strerrorname_np(value);
    if (name == nullptr) continue;
    const std::string message = tolvane::MessageFor(rt, value);
    if (message != any_other) std::printf("| %s | %s |\n", name, message.c_str());
  }
  std::printf("| any other | %s |\n", any_other.c_str());
  return 0;
}
