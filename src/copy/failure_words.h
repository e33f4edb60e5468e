// The plain words after a failure, for the person at a terminal: one line under the error
// line (or under the report's fallback line) that names the file, says what the program
// was doing there and where, and gives the system's own words for the error:
//
//   Reading the source "/mnt/stick/big.iso" at byte 1,048,576 failed: Input/output error
//
// Written on the terminal only; redirected output never sees it.

#ifndef TOLVANE_COPY_FAILURE_WORDS_H_
#define TOLVANE_COPY_FAILURE_WORDS_H_

#include <string>
#include <string_view>

#include "copy/file_activity.h"
#include "copy/progress_text.h"

namespace tolvane {

struct Runtime;

// The line for a failure of a watched file; control characters of the name and the text
// show as '?', so that a name cannot steer the terminal.
std::string FailureWords(const FileFailure& failure, std::string_view system_text,
                         const AsciiNumberFormat& format);

// The line for a destination that the resumed run found differing from the source below its
// size, not as a copy whose end was lost does, and so left as it was.
std::string DifferenceWords(std::string_view dest_name);

// Writes that line when a person reads the terminal. Never raises.
void TellTheDestinationDiffers(Runtime& rt, std::string_view dest_name);

// Writes the line for the last failure `activity` kept, if there is one and a person reads
// the terminal, and forgets the failure. Never raises and changes nothing else: the line
// is not the program's output.
void TellWhatFailed(Runtime& rt, FileActivity& activity, const NumberFormat& format);

}  // namespace tolvane

#endif  // TOLVANE_COPY_FAILURE_WORDS_H_
