// The line a person at a terminal reads under the verdict, as dd and rsync give one: what
// this run added, how long it took and how fast it went, and, when the copy is not whole,
// where it stopped:
//
//   Added 60.0 MiB (62,914,560 bytes) in 12.3 s, 4.9 MiB/s on average.
//   Added 24.0 MiB (25,165,824 bytes) in 8.0 s, 3.0 MiB/s on average. Stopped at byte
//   25,165,824 of 67,108,864.
//
// Written on the terminal only; redirected output never sees it.

#ifndef TOLVANE_COPY_CLOSING_SUMMARY_H_
#define TOLVANE_COPY_CLOSING_SUMMARY_H_

#include <cstdint>
#include <optional>
#include <string>

#include "copy/progress_text.h"

namespace tolvane {

class Platform;
struct ProgramState;
struct Runtime;

// What the verdict found, when there was one.
struct VerdictFigures {
  bool complete = false;
  std::int64_t dest_size = 0;
  std::int64_t source_size = 0;
  std::int64_t added = 0;
};

// The line, for a run that took `milliseconds`; without a verdict (the sizes could not be
// confirmed), the time alone.
std::string SummaryWords(Platform& platform, const std::optional<VerdictFigures>& verdict,
                         std::int64_t milliseconds, const NumberFormat& format);

// Writes it when a person reads the terminal and the run reached its resume point. Never
// raises.
void TellTheSummary(Runtime& rt, const ProgramState& state,
                    const std::optional<VerdictFigures>& verdict);

}  // namespace tolvane

#endif  // TOLVANE_COPY_CLOSING_SUMMARY_H_
