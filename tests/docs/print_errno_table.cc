// Prints the code's errno-to-message table as a markdown table, one errno to a row: the
// message a failed call with that errno shows after "エラー: ", for every errno whose message
// differs from that of an unknown one, then "any other" with that message.
// errno_table_documented_test.sh compares it with the manual page's table.
// With "windows N...", prints instead "| N | message |" for each Windows error number N, the
// message a failed call with that error shows; windows_error_table_documented_test.sh
// compares it with the Windows documents' tables.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rt/io_result.h"
#include "rt/os_error.h"
#include "rt/platform/errno_table_posix.h"
#include "rt/runtime.h"
#include "rt/termination.h"
#include "support/failure_text.h"
#include "support/fake_platform.h"

namespace tolvane {
namespace {

// Linux errno values are small; this bound leaves room for new ones.
constexpr int kLastErrno = 4095;

std::string MessageForWindowsError(Runtime& rt, OsError error) {
  return TextOf(FailureForIoCode(rt, IoCodeFromOsError(error))).message;
}

std::string MessageFor(Runtime& rt, int errno_value) {
  return MessageForWindowsError(rt, WindowsErrorFromErrno(errno_value));
}

}  // namespace
}  // namespace tolvane

int main(int argc, char** argv) {
  tolvane::FakePlatform platform;
  tolvane::Runtime rt{platform};
  tolvane::StartRuntime(rt);
  if (argc > 1 && std::strcmp(argv[1], "windows") == 0) {
    for (int i = 2; i < argc; ++i) {
      const auto error = static_cast<tolvane::OsError>(std::strtoul(argv[i], nullptr, 10));
      std::printf("| %s | %s |\n", argv[i], tolvane::MessageForWindowsError(rt, error).c_str());
    }
    return 0;
  }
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
