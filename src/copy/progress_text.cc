/*
 * Builds the status line and the numbers in it, in fixed-size LineText buffers that cut off what
 * does not fit. StatusLine composes each field in its own buffer, leaves out whole fields until
 * the rest fits the terminal's width, and joins what is left in display order. Sizes and rates
 * share one routine for binary units, and the separators come from the NumberFormat. The words
 * come from a StatusWords table indexed by the enum values, in English or translated.
 */
#include "copy/progress_text.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "copy/operation_words.h"
#include "copy/word_template.h"
#include "rt/platform.h"
#include "rt/text_columns.h"

namespace tolvane {
namespace {

// Digits of a magnitude, grouped in threes from the right ('\0': not grouped).
void AppendDigits(LineText& text, std::uint64_t magnitude, char group_separator) {
  // The view points at this function's own parameter, which lives until the call below returns.
  const std::string_view separator =
      group_separator != '\0' ? std::string_view(&group_separator, 1) : std::string_view();
  AppendGroupedDigits(magnitude, separator, [&text](std::string_view piece) { text.Append(piece); });
}

// A value to `decimals` places; the fraction gets the decimal separator.
void AppendFixed(LineText& text, std::int64_t scaled, int decimals, char decimal_separator) {
  // `scaled` is the value times ten to the power of `decimals` and must not be negative. 10239
  // with one decimal gives 1023, the separator and 9. The loop goes place by place, so zeros
  // within the fraction are kept: 105 with two decimals gives 1.05.
  std::int64_t unit = 1;
  for (int i = 0; i < decimals; ++i) unit *= 10;
  AppendDigits(text, static_cast<std::uint64_t>(scaled / unit), '\0');
  if (decimals == 0) return;
  text.Append(decimal_separator);
  std::int64_t fraction = scaled % unit;
  for (std::int64_t place = unit / 10; place > 0; place /= 10) {
    text.Append(static_cast<char>('0' + fraction / place));
    fraction %= place;
  }
}

// Holds for 0 to 99 only; the callers pass remainders of 60.
void AppendTwoDigits(LineText& text, std::int64_t value) {
  text.Append(static_cast<char>('0' + value / 10));
  text.Append(static_cast<char>('0' + value % 10));
}

// Whole percent, never 100 before the end: a copy one byte short shows 99%.
std::int64_t Percent(std::int64_t position, std::int64_t size) {
  // An empty source counts as done, which also keeps zero out of the divisions below.
  if (size <= 0 || position >= size) return 100;
  if (position <= 0) return 0;
  // Past this bound, position * 100 would overflow. The other way divides the size first; size /
  // 100 rounds down, so the quotient can reach 100 before the end, and the minimum holds it at 99.
  if (position <= std::numeric_limits<std::int64_t>::max() / 100) return position * 100 / size;
  return std::min<std::int64_t>(99, position / (size / 100));
}

// A time under a minute in seconds, a longer one as hours, minutes and seconds.
void AppendWaitedTime(LineText& text, std::int64_t milliseconds, const NumberFormat& format,
                      const StatusWords& words) {
  // Part seconds are dropped: 59,999 ms shows as 59 seconds, 60,000 ms as 0:01:00.
  const std::int64_t seconds = milliseconds / 1000;
  if (seconds >= 60) {
    AppendDuration(text, seconds);
    return;
  }
  LineText number;
  AppendDigits(number, static_cast<std::uint64_t>(seconds), format.TerminalGroupSeparator());
  FillIn(words.seconds, {{"seconds", number.View()}},
         [&text](std::string_view piece) { text.Append(piece); });
}

// A size or a rate in binary units with one decimal, never grouped: "1023.9 KiB".
void AppendInUnits(LineText& text, double value, std::string_view suffix,
                   const NumberFormat& format) {
  static constexpr std::string_view kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  const char decimal_separator = format.TerminalDecimalSeparator();
  // Written as a negation so that a NaN lands here too and shows as 0, as negative values do. The
  // bound is 1023.5 because that would already round to 1024: 1023.4 shows as "1023 B", 1023.5 as
  // "1.0 KiB".
  if (!(value >= 1023.5)) {
    AppendFixed(text, std::llround(value > 0 ? value : 0), 0, decimal_separator);
    text.Append(" B");
    text.Append(suffix);
    return;
  }
  std::size_t unit = 0;
  // Tests the rounded tenths, not the value, so "1024.0" of a unit does not appear while a larger
  // one is left: 1,048,575 bytes is 1023.999 KiB, rounds to 10240 tenths and goes on to "1.0 MiB".
  do {
    value /= 1024;
    ++unit;
  } while (unit + 1 < std::size(kUnits) && std::llround(value * 10) >= 10240);
  AppendFixed(text, std::llround(value * 10), 1, decimal_separator);
  text.Append(' ');
  text.Append(kUnits[unit]);
  text.Append(suffix);
}

// The status line's fields, each whole or not at all, in the order they are left out.
enum Field : std::size_t { kAdded, kTimeLeft, kRate, kSizes, kPercent, kWaitingFor, kFields };

// The fields in the order they show.
constexpr Field kShownOrder[] = {kSizes, kPercent, kAdded, kRate, kTimeLeft, kWaitingFor};

void ComposeFigures(std::array<LineText, kFields>& fields, const CopyFigures& figures,
                    bool with_speed, const NumberFormat& format) {
  AppendSize(fields[kSizes], figures.position, format);
  fields[kSizes].Append(" / ");
  AppendSize(fields[kSizes], figures.source_size, format);
  AppendDigits(fields[kPercent],
               static_cast<std::uint64_t>(Percent(figures.position, figures.source_size)), '\0');
  fields[kPercent].Append('%');
  fields[kAdded].Append('+');
  AppendSize(fields[kAdded], figures.position - figures.resume_offset, format);
  // A negative rate means none is known. The fields left empty here are skipped by StatusLine.
  if (!with_speed || figures.rate < 0) return;
  AppendRate(fields[kRate], figures.rate, format);
  const std::int64_t left = figures.source_size - figures.position;
  // A time left of more than a few thousand hours tells nothing.
  constexpr double kLongestTimeLeft = 9999.0 * 3600;
  // The bound also keeps the conversion to an integer in range. Rounding up means 10 MiB left at 3
  // MiB/s shows 0:00:04, and no 0:00:00 while bytes are left.
  if (left > 0 && figures.rate > 0 && static_cast<double>(left) / figures.rate < kLongestTimeLeft) {
    AppendDuration(fields[kTimeLeft],
                   static_cast<std::int64_t>(std::ceil(static_cast<double>(left) / figures.rate)));
  }
}

void ComposeWaiting(LineText& field, const Waiting& waiting, const NumberFormat& format,
                    const StatusWords& words) {
  LineText time;
  AppendWaitedTime(time, waiting.milliseconds, format, words);
  FillIn(words.waiting,
         {{"time", time.View()},
          {"file", words.roles[static_cast<std::size_t>(waiting.role)]},
          {"operation", words.operations[static_cast<std::size_t>(waiting.operation)]}},
         [&field](std::string_view piece) { field.Append(piece); });
}

// The columns the fields not left out take, two spaces between each two.
std::size_t ColumnsOf(const std::array<LineText, kFields>& fields,
                      const std::array<bool, kFields>& kept) {
  std::size_t columns = 0;
  std::size_t count = 0;
  for (std::size_t field = 0; field < kFields; ++field) {
    if (!kept[field]) continue;
    columns += TextColumns(fields[field].View());
    ++count;
  }
  // Counts the same two spaces StatusLine puts between fields. With no field kept, count - 1 would
  // wrap around, hence the test.
  return count > 0 ? columns + 2 * (count - 1) : 0;
}

}  // namespace

void LineText::Append(std::string_view text) {
  // Text beyond the capacity is dropped without a sign to the caller.
  const std::size_t room = kCapacity - size_;
  const std::size_t count = text.size() < room ? text.size() : room;
  std::memcpy(bytes_.data() + size_, text.data(), count);
  size_ += count;
}

void AppendCount(LineText& text, std::int64_t count, const NumberFormat& format) {
  if (count < 0) text.Append('-');
  // Negated as unsigned, since the smallest 64-bit value has no positive signed counterpart.
  const std::uint64_t magnitude =
      count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  AppendDigits(text, magnitude, format.TerminalGroupSeparator());
}

void AppendSize(LineText& text, std::int64_t bytes, const NumberFormat& format) {
  AppendInUnits(text, static_cast<double>(bytes), "", format);
}

void AppendRate(LineText& text, double bytes_per_second, const NumberFormat& format) {
  AppendInUnits(text, bytes_per_second, "/s", format);
}

void AppendDuration(LineText& text, std::int64_t seconds) {
  // Hours are neither padded nor capped: 3725 seconds gives 1:02:05.
  if (seconds < 0) seconds = 0;
  AppendDigits(text, static_cast<std::uint64_t>(seconds / 3600), '\0');
  text.Append(':');
  AppendTwoDigits(text, seconds / 60 % 60);
  text.Append(':');
  AppendTwoDigits(text, seconds % 60);
}

// The index is cast to the enum, so the tables must be as long as the enums, whose values count up
// from zero.
StatusWords::StatusWords() {
  for (std::size_t role = 0; role < roles.size(); ++role) {
    roles[role] = RoleWords(static_cast<FileRole>(role));
  }
  for (std::size_t operation = 0; operation < operations.size(); ++operation) {
    operations[operation] = OperationWords(static_cast<FileOperation>(operation));
  }
}

StatusWords TranslatedStatusWords(Platform& platform) {
  StatusWords words;
  words.waiting = platform.TranslateText(words.waiting);
  words.seconds = platform.TranslateText(words.seconds);
  // Replaces the pointers in place; the translator's texts must stay valid as long as the words
  // are used.
  for (const char*& role : words.roles) role = platform.TranslateText(role);
  for (const char*& operation : words.operations) operation = platform.TranslateText(operation);
  return words;
}

LineText StatusLine(const CopyFigures* figures, const Waiting* waiting, std::size_t width,
                    const NumberFormat& format, const StatusWords& words) {
  std::array<LineText, kFields> fields;
  // While an operation is being waited for, rate and time left are left out.
  if (figures != nullptr) ComposeFigures(fields, *figures, waiting == nullptr, format);
  if (waiting != nullptr) ComposeWaiting(fields[kWaitingFor], *waiting, format, words);
  std::array<bool, kFields> kept{};
  for (std::size_t field = 0; field < kFields; ++field) kept[field] = fields[field].Size() > 0;
  // Field values double as the order of sacrifice. With "1.0 MiB / 4.0 MiB", "25%" and "+1.0 MiB"
  // the line takes 17 + 3 + 8 + 4 = 32 columns; at a width of 30 the added bytes go and 22 remain.
  // If even the last field is too wide, the line is empty.
  for (std::size_t dropped = 0; dropped < kFields && ColumnsOf(fields, kept) > width; ++dropped) {
    kept[dropped] = false;
  }
  LineText line;
  for (const Field field : kShownOrder) {
    if (!kept[field]) continue;
    if (line.Size() > 0) line.Append("  ");
    line.Append(fields[field].View());
  }
  return line;
}

}  // namespace tolvane
