// Splitting a command line given as one text into words: blanks (units 1 to 32) separate
// words outside double quotes; a double quote switches quoting and is never part of a
// word. Used where the system hands the program its command line whole.

#ifndef TOLVANE_APP_COMMAND_LINE_H_
#define TOLVANE_APP_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The words of `command_line`; the first names the program. Never fails.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

// The same rule on UTF-16 text, every other unit (a surrogate too) being ordinary; each
// word comes back as WTF-8, which keeps every unit of it.
std::vector<std::string> SplitCommandLine(std::u16string_view command_line);

}  // namespace tolvane

#endif  // TOLVANE_APP_COMMAND_LINE_H_
