// The Windows build's command line: the system hands a process its arguments as one UTF-16
// text, which the program splits by its own rule (see app/command_line.h). Only the
// Windows platform defines this.

#ifndef TOLVANE_RT_PLATFORM_WINDOWS_COMMAND_LINE_H_
#define TOLVANE_RT_PLATFORM_WINDOWS_COMMAND_LINE_H_

#include <string_view>

namespace tolvane {

// The whole command line the process was started with, program name included; it stays
// valid for the life of the process.
std::u16string_view WindowsCommandLine();

}  // namespace tolvane

#endif  // TOLVANE_RT_PLATFORM_WINDOWS_COMMAND_LINE_H_
