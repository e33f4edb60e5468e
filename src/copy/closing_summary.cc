/*
 * Turns the figures of a finished run into one sentence for the person at the terminal.
 * `TellTheSummary` decides whether to speak and takes the elapsed time; `SummaryWords` picks the
 * translated templates and fills them with values the helpers have already made into text. Nothing
 * is kept between calls.
 */
#include "copy/closing_summary.h"

#include <algorithm>

#include "copy/program_state.h"
#include "copy/word_template.h"
#include "rt/runtime.h"

namespace tolvane {
namespace {

// Under a minute in seconds with one decimal ("12.3 s"), otherwise "h:mm:ss".
std::string TimeText(Platform& platform, std::int64_t milliseconds,
                     const NumberFormat& format) {
  LineText text;
  if (milliseconds >= 60000) {
    AppendDuration(text, milliseconds / 1000);
    return std::string(text.View());
  }
  // Rounds to the nearest tenth in whole numbers: 12,345 ms gives 123, shown as 12 and 3.
  const std::int64_t tenths = (milliseconds + 50) / 100;
  LineText number;
  AppendCount(number, tenths / 10, format);
  number.Append(format.TerminalDecimalSeparator());
  number.Append(static_cast<char>('0' + tenths % 10));
  return FillIn(platform.TranslateText("{seconds} s"), {{"seconds", number.View()}});
}

template <void (*Append)(LineText&, std::int64_t, const NumberFormat&)>
std::string Shown(std::int64_t value, const NumberFormat& format) {
  LineText text;
  Append(text, value, format);
  return std::string(text.View());
}

std::string RateText(std::int64_t bytes, std::int64_t milliseconds,
                     const NumberFormat& format) {
  LineText text;
  // A run too short for the clock counts as 1 ms, so the division never meets zero.
  const auto seconds = static_cast<double>(std::max<std::int64_t>(milliseconds, 1)) / 1000.0;
  AppendRate(text, static_cast<double>(bytes) / seconds, format);
  return std::string(text.View());
}

}  // namespace

std::string SummaryWords(Platform& platform, const std::optional<VerdictFigures>& verdict,
                         std::int64_t milliseconds, const NumberFormat& format) {
  const std::string time = TimeText(platform, milliseconds, format);
  if (!verdict) {
    return FillIn(platform.TranslateText(
                      "Stopped after {time}: what this run added could not be confirmed."),
                  {{"time", time}});
  }
  // Size and rate count only this run's bytes, so a resumed copy gets no credit for what was
  // already there: 25,165,824 bytes in 8,000 ms make 3,145,728 a second.
  std::string line = FillIn(
      platform.TranslateText("Added {size} ({bytes} bytes) in {time}, {rate} on average."),
      {{"size", Shown<AppendSize>(verdict->added, format)},
       {"bytes", Shown<AppendCount>(verdict->added, format)},
       {"time", time},
       {"rate", RateText(verdict->added, milliseconds, format)}});
  if (!verdict->complete) {
    line += ' ';
    line += FillIn(platform.TranslateText("Stopped at byte {position} of {size}."),
                   {{"position", Shown<AppendCount>(verdict->dest_size, format)},
                    {"size", Shown<AppendCount>(verdict->source_size, format)}});
  }
  return line;
}

void TellTheSummary(Runtime& rt, const ProgramState& state,
                    const std::optional<VerdictFigures>& verdict) {
  // A run that never reached its resume point copied nothing: the failure's words are all.
  if (!rt.terminal.IsOpen() || !state.resume_offset_taken) return;
  // `ReportOutcome` closes both files after this call; an exception let through here would skip
  // that.
  try {
    // Read after the verdict, so the wait for the device counts in the time and lowers the
    // average.
    const auto milliseconds =
        static_cast<std::int64_t>(rt.platform.MonotonicMilliseconds() - state.started_ms);
    rt.terminal.WriteLine(
        SummaryWords(rt.platform, verdict, milliseconds, state.number_format));
  } catch (...) {
  }
}

}  // namespace tolvane
