// The Windows entry point: the command line comes whole, in UTF-16, and is split by the
// program's own rule.

#include <windows.h>

// The seam's method names, not the headers' ANSI/wide switches.
#undef GetFileAttributes
#undef GetLocaleInfo

#include <string_view>

#include "app/driver.h"
#include "rt/platform/platform_win32.h"

// The C run-time would expand wildcards in its own copy of the arguments, reading
// directories the program never asked for; the program splits the command line itself.
extern "C" {
int _dowildcard = 0;
}

int main() {
  // A drive whose medium is gone must fail the call that reaches it, so that the error
  // line and the report follow; otherwise the system may stop an unattended copy with a
  // "no disk" box until someone clicks it. The flags the parent set are kept.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS);
  tolvane::Win32Platform platform;
  // The UTF-16 command line, not the ANSI one: that one holds a look-alike or "?" for
  // every character the code page lacks, and so would name another file.
  tolvane::RunProgram(platform,
                      std::u16string_view(reinterpret_cast<const char16_t*>(::GetCommandLineW())));
}
