// Running the Windows build under Wine for the end-to-end suite.
//
// Each locale a run asks for (its LC_ALL, "C" by default) gets a Wine prefix of its own,
// made once in the build tree beside tolvane.exe and kept with its wineserver running, so
// that a run costs a fraction of a second, nothing from Wine reaches the captured streams,
// and one locale's settings never leak into another's runs.

#ifndef TOLVANE_TESTS_E2E_WINE_H_
#define TOLVANE_TESTS_E2E_WINE_H_

#include <map>
#include <string>
#include <vector>

namespace tolvane::e2e {

// True when `command` (the words of TOLVANE_E2E_COMMAND) starts with a Wine loader.
bool IsWineCommand(const std::vector<std::string>& command);

// Makes the prefix for the locale that `env` (the run's own variables) selects ready and
// returns the variables the run needs on top of them (WINEPREFIX, WINEDEBUG, ...). Throws
// std::runtime_error when the loader or the program is missing or the prefix cannot be made.
std::map<std::string, std::string> PrepareWine(const std::vector<std::string>& command,
                                               const std::map<std::string, std::string>& env);

// Runs one of Wine's own programs (`words`, for example reg with its arguments) in the
// prefix of the runs with `env`, made ready as for them, with its streams on /dev/null;
// gives its exit status. Throws as PrepareWine does.
int RunInPrefix(const std::vector<std::string>& command, const std::vector<std::string>& words,
                const std::map<std::string, std::string>& env);

// The name a Windows program sees for a Unix path: Wine's drive Z: is the root.
std::string WindowsPath(const std::string& unix_path);

}  // namespace tolvane::e2e

#endif  // TOLVANE_TESTS_E2E_WINE_H_
