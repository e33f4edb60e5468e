// The Windows entry point: the command line comes whole, in the ANSI code page, and is
// split by the program's own rule.

#include <windows.h>

// The seam's method names, not the headers' ANSI/wide switches.
#undef GetFileAttributes
#undef GetLocaleInfo

#include "app/driver.h"
#include "rt/platform_win32.h"

// The C run-time would expand wildcards in its own copy of the arguments, reading
// directories the program never asked for; the program splits the command line itself.
extern "C" {
int _dowildcard = 0;
}

int main() {
  tolvane::Win32Platform platform;
  tolvane::RunProgram(platform, ::GetCommandLineA());
}
