// Which texts on a run's standard error make the harness run the Windows build again: only
// Wine's own failures, as Wine words them, never the program's (e2e/runner/wine_failure.h).

#include "e2e/runner/wine_failure.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tolvane::e2e {
namespace {

struct ErrCase {
  const char* behaviour;
  std::string err;
  // Layout handed to WineOwnFailure, against which a crash address is judged; with nullopt a crash
  // cannot be placed, and the expected answer is empty.
  std::optional<PeLayout> program;
  // The whole line without its line ending: the 32-bit case ends in "\r\n", yet neither character
  // is expected back.
  std::string wine_failure;  // the line that shows Wine failed, or empty
};

TEST(WindowsWineFailureTest, OnlyWineOwnFailuresAreRecognised) {
  const PeLayout preferred{0x140000000, 0x376000, true};
  const PeLayout high{kHighImageBase, 0x376000, true};
  const PeLayout win32{0x400000, 0x80000, false};
  // Counts only as a line of its own: the last case puts "note: " before it and expects no match.
  const std::string client = "wine client error:0: recvmsg: Connection reset by peer";
  // 31CAA2391 lies beyond the end of the preferred image, 0x140000000 + 0x376000 = 0x140376000, so
  // the crash is not the program's.
  const std::string in_ntoskrnl =
      "wine: Unhandled page fault on read access to 0000000000000008 at address "
      "000000031CAA2391 (thread 008c), starting debugger...";
  // Used with two layouts: 140001563 is 0x1563 into the preferred image, so the program's own
  // crash, but outside the high one, where the same line counts as Wine's failure.
  const std::string in_program =
      "wine: Unhandled page fault on read access to 0000000000000008 at address "
      "0000000140001563 (thread 0518), starting debugger...";
  const std::string in_high_program =
      "wine: Unhandled division by zero at address 00004FF65A7C155A (thread 0024), starting "
      "debugger...";
  // An address of eight digits; 7B012345 is past the 32-bit image's end, 0x400000 + 0x80000 =
  // 0x480000.
  const std::string in_kernel32_of_win32 =
      "wine: Unhandled page fault on write access to 00000000 at address 7B012345 (thread "
      "0024), starting debugger...";
  const ErrCase cases[] = {
      {"a client error, among other lines", "x\n" + client + "\n", preferred, client},
      {"a crash in Wine's ntoskrnl.exe, with winedbg's lines after it",
       in_ntoskrnl + "\nUnhandled exception: page fault on read access to 0x8\n", preferred,
       in_ntoskrnl},
      {"a crash in the program", in_program + "\n", preferred, ""},
      {"a crash in the program loaded high", in_high_program + "\n", high, ""},
      {"a crash in the program where it would lie had it not moved", in_program + "\n", high,
       in_program},
      {"a crash outside a 32-bit program", in_kernel32_of_win32 + "\r\n", win32,
       in_kernel32_of_win32},
      {"a crash where the program's layout is unknown", in_ntoskrnl + "\n", std::nullopt, ""},
      {"the program's own report",
       "An unhandled exception occurred at $00001542:\r\nEAccessViolation: Access "
       "violation\r\n  $00001542\r\n\r\n",
       preferred, ""},
      {"a client error's text inside another line", "note: " + client + "\n", preferred, ""},
  };
  for (const ErrCase& c : cases) {
    EXPECT_EQ(WineOwnFailure(c.err, c.program), c.wine_failure) << c.behaviour;
  }
}

}  // namespace
}  // namespace tolvane::e2e
