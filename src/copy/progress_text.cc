#include "copy/progress_text.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace tolvane {
namespace {

// The one byte a separator shows as on the status line.
char AsciiSeparator(const std::string& separator, char instead) {
  if (separator.empty()) return '\0';
  const auto first = static_cast<unsigned char>(separator[0]);
  if (separator.size() == 1 && first >= 0x20 && first < 0x7F) return separator[0];
  return instead;
}

// Digits of a magnitude, grouped in threes from the right.
void AppendDigits(LineText& text, std::uint64_t magnitude, char group_separator) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (int i = count - 1; i >= 0; --i) {
    text.Append(digits[i]);
    if (i > 0 && i % 3 == 0 && group_separator != '\0') text.Append(group_separator);
  }
}

// A value to `decimals` places; the fraction gets the decimal separator.
void AppendFixed(LineText& text, std::int64_t scaled, int decimals,
                 const AsciiNumberFormat& format) {
  std::int64_t unit = 1;
  for (int i = 0; i < decimals; ++i) unit *= 10;
  AppendDigits(text, static_cast<std::uint64_t>(scaled / unit), format.group_separator);
  if (decimals == 0) return;
  text.Append(format.decimal_separator);
  std::int64_t fraction = scaled % unit;
  for (std::int64_t place = unit / 10; place > 0; place /= 10) {
    text.Append(static_cast<char>('0' + fraction / place));
    fraction %= place;
  }
}

void AppendTwoDigits(LineText& text, std::int64_t value) {
  text.Append(static_cast<char>('0' + value / 10));
  text.Append(static_cast<char>('0' + value % 10));
}

// Whole percent, never 100 before the end: a copy one byte short shows 99%.
std::int64_t Percent(std::int64_t position, std::int64_t size) {
  if (size <= 0 || position >= size) return 100;
  if (position <= 0) return 0;
  if (position <= std::numeric_limits<std::int64_t>::max() / 100) return position * 100 / size;
  return std::min<std::int64_t>(99, position / (size / 100));
}

std::string_view RoleWord(FileRole role) {
  return role == FileRole::kSource ? "the source" : "the destination";
}

std::string_view OperationWords(FileOperation operation) {
  switch (operation) {
    case FileOperation::kNone: return "";
    case FileOperation::kOpening: return "opening";
    case FileOperation::kMeasuring: return "measuring";
    case FileOperation::kPositioning: return "positioning";
    case FileOperation::kReading: return "reading";
    case FileOperation::kWriting: return "writing";
    case FileOperation::kWritingThrough: return "writing through";
    case FileOperation::kCuttingBack: return "cutting back";
    case FileOperation::kClosing: return "closing";
    case FileOperation::kLookingUp: return "looking up";
  }
  return "";
}

// A time under a minute in seconds, a longer one as hours, minutes and seconds.
void AppendWaitedTime(LineText& text, std::int64_t milliseconds, const AsciiNumberFormat& format) {
  const std::int64_t seconds = milliseconds / 1000;
  if (seconds >= 60) {
    AppendDuration(text, seconds);
    return;
  }
  AppendDigits(text, static_cast<std::uint64_t>(seconds), format.group_separator);
  text.Append(" s");
}

void AppendFigures(LineText& text, const CopyFigures& figures, bool with_run_count,
                   bool with_speed, const AsciiNumberFormat& format) {
  AppendCount(text, figures.position, format);
  text.Append(" / ");
  AppendCount(text, figures.source_size, format);
  text.Append(" B  ");
  AppendDigits(text, static_cast<std::uint64_t>(Percent(figures.position, figures.source_size)),
               '\0');
  text.Append('%');
  if (with_run_count) {
    text.Append("  +");
    AppendCount(text, figures.position - figures.resume_offset, format);
    text.Append(" B");
  }
  if (!with_speed || figures.rate < 0) return;
  text.Append("  ");
  AppendRate(text, figures.rate, format);
  const std::int64_t left = figures.source_size - figures.position;
  // A time left of more than a few thousand hours tells nothing.
  constexpr double kLongestTimeLeft = 9999.0 * 3600;
  if (left > 0 && figures.rate > 0 && static_cast<double>(left) / figures.rate < kLongestTimeLeft) {
    text.Append("  ");
    AppendDuration(text, static_cast<std::int64_t>(std::ceil(static_cast<double>(left) / figures.rate)));
  }
}

void AppendWaiting(LineText& text, const Waiting& waiting, const AsciiNumberFormat& format) {
  text.Append("waiting ");
  AppendWaitedTime(text, waiting.milliseconds, format);
  text.Append(" for ");
  text.Append(RoleWord(waiting.role));
  text.Append(" (");
  text.Append(OperationWords(waiting.operation));
  text.Append(')');
}

LineText ComposeStatus(const CopyFigures* figures, const Waiting* waiting, bool with_run_count,
                       const AsciiNumberFormat& format) {
  LineText text;
  if (figures != nullptr) {
    AppendFigures(text, *figures, with_run_count, waiting == nullptr, format);
    if (waiting != nullptr) text.Append("  ");
  }
  if (waiting != nullptr) AppendWaiting(text, *waiting, format);
  return text;
}

}  // namespace

void LineText::Append(std::string_view text) {
  const std::size_t room = kCapacity - size_;
  const std::size_t count = text.size() < room ? text.size() : room;
  std::memcpy(bytes_.data() + size_, text.data(), count);
  size_ += count;
}

AsciiNumberFormat AsciiFormatOf(const NumberFormat& format) {
  AsciiNumberFormat ascii;
  ascii.group_separator = AsciiSeparator(format.GroupSeparator, ' ');
  const char decimal = AsciiSeparator(format.DecimalSeparator, '.');
  ascii.decimal_separator = decimal != '\0' ? decimal : '.';
  return ascii;
}

void AppendCount(LineText& text, std::int64_t count, const AsciiNumberFormat& format) {
  if (count < 0) text.Append('-');
  const std::uint64_t magnitude =
      count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  AppendDigits(text, magnitude, format.group_separator);
}

void AppendRate(LineText& text, double bytes_per_second, const AsciiNumberFormat& format) {
  static constexpr std::string_view kUnits[] = {" B/s",   " KiB/s", " MiB/s",
                                                " GiB/s", " TiB/s", " PiB/s"};
  double value = bytes_per_second > 0 ? bytes_per_second : 0;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  if (unit == 0) {
    AppendFixed(text, std::llround(value), 0, format);
  } else if (const std::int64_t hundredths = std::llround(value * 100); hundredths < 1000) {
    AppendFixed(text, hundredths, 2, format);
  } else if (const std::int64_t tenths = std::llround(value * 10); tenths < 1000) {
    AppendFixed(text, tenths, 1, format);
  } else {
    AppendFixed(text, std::llround(value), 0, format);
  }
  text.Append(kUnits[unit]);
}

void AppendDuration(LineText& text, std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  AppendDigits(text, static_cast<std::uint64_t>(seconds / 3600), '\0');
  text.Append(':');
  AppendTwoDigits(text, seconds / 60 % 60);
  text.Append(':');
  AppendTwoDigits(text, seconds % 60);
}

LineText StatusLine(const CopyFigures* figures, const Waiting* waiting, std::size_t width,
                    const AsciiNumberFormat& format) {
  LineText text = ComposeStatus(figures, waiting, true, format);
  if (text.Size() > width) text = ComposeStatus(figures, waiting, false, format);
  text.CutTo(width);
  while (text.Size() > 0 && text.View().back() == ' ') text.CutTo(text.Size() - 1);
  return text;
}

}  // namespace tolvane
