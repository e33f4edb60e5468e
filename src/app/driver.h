// The program's top-level flow: check the three arguments, run the copy phase, and run
// the completion report after it whatever happened.

#ifndef TOLVANE_APP_DRIVER_H_
#define TOLVANE_APP_DRIVER_H_

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class Platform;
struct Runtime;
struct ProgramState;

// One run of the driver on the words of the command line (the first names the program).
// Argument faults end the program with status 1 from inside; otherwise it returns after
// the report, or lets a failure that escaped the report travel on.
void RunDriver(Runtime& rt, ProgramState& state, const std::vector<std::string>& words);

// The whole program: start-up, the driver inside the top-level catch, and the end. The
// command line becomes words only once the failure types are ready, so that running out of
// memory there is the program's `EOutOfMemory` like anywhere else: from the argument
// vector as the process received it, or from the whole command-line text split by the
// program's own rule.
[[noreturn]] void RunProgram(Platform& platform, int argc, char** argv);
[[noreturn]] void RunProgram(Platform& platform, std::u16string_view command_line);

}  // namespace tolvane

#endif  // TOLVANE_APP_DRIVER_H_
