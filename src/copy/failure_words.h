// The plain words after a failure, for the person at a terminal, in the person's language:
// under the error line (or under the report's fallback line), what happened in terms they
// can act on: the file, what the program was doing there and where, the system's own words
// for the error, and, where the person can do something about it, what to do next:
//
//   Reading the source "/mnt/stick/big.iso" at byte 1,048,576 failed: Input/output error
//   The source could not be read there: if its drive is still attached, ...
//
// Written on the terminal only; redirected output never sees them.

#ifndef TOLVANE_COPY_FAILURE_WORDS_H_
#define TOLVANE_COPY_FAILURE_WORDS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "copy/file_failure.h"
#include "copy/progress_text.h"

namespace tolvane {

class Platform;
struct ProgramState;
struct Runtime;

// What the person can do about a failure.
enum class Advice : std::uint8_t {
  kNone,
  kFreeSpace,         // the destination's drive is full
  kReconnect,         // a drive or share that went away
  kBadSector,         // a read of the source the device refused (or a pulled drive)
  kCloseTheOther,     // another program holds the file locked
  kCreateTheFolder,   // the destination's folder is missing
  kAllowWriting,      // a write-protected medium
  kCopyAnew,          // the destination lost its name
};

// The advice a failure calls for.
Advice AdviceFor(const FileFailure& failure);

// The lines for a failure: what failed, and the advice's line (empty for none). The
// source and the destination found to be one file (`same_file`) and a destination that
// lost its name are told as what they are. Control characters of the name and the system's
// text show as '?', so that a name cannot steer the terminal.
struct FailureLines {
  std::string what;
  std::string advice;
};
FailureLines FailureWords(Platform& platform, const FileFailure& failure,
                          std::string_view system_text, const NumberFormat& format,
                          bool same_file = false);

// The line for a destination that the resumed run found differing from the source below its
// size, not as a copy whose end was lost does, and so left as it was.
std::string DifferenceWords(Platform& platform, std::string_view dest_name);

// Writes that line when a person reads the terminal. Never raises.
void TellTheDestinationDiffers(Runtime& rt, std::string_view dest_name);

// Writes the lines for the last failure the copy's files kept, if there is one and a person
// reads the terminal, and forgets the failure. Never raises and changes nothing else: the
// lines are not the program's output.
void TellWhatFailed(Runtime& rt, ProgramState& state);

// The lines for a source that lost bytes under the copy, which no system call reported.
void TellTheSourceShrank(Runtime& rt, ProgramState& state);

// Why the source named on the command line is no file to copy, under the line that says
// so: the system's reason (a share that went away, a medium that is gone, a folder), when a
// person reads the terminal. Never raises.
void TellWhyThereIsNoSource(Runtime& rt, const std::string& source_name);

}  // namespace tolvane

#endif  // TOLVANE_COPY_FAILURE_WORDS_H_
