// The Windows entry point: the command line comes whole, in UTF-16, and is split by the
// program's own rule.

#include "app/driver.h"
#include "rt/platform.h"
#include "rt/platform/windows_command_line.h"

// The C run-time would expand wildcards in its own copy of the arguments, reading
// directories the program never asked for; the program splits the command line itself.
extern "C" {
int _dowildcard = 0;
}

int main() {
  tolvane::RunProgram(tolvane::HostPlatform(), tolvane::WindowsCommandLine());
}
