#include "copy/byte_count_format.h"

#include <string_view>

#include "rt/code_page.h"
#include "rt/platform.h"

namespace tolvane {
namespace {

// One separator from the locale. A query that fails (the value needs more than 3 bytes
// among its causes) gives the default; an empty value turns the separator off; otherwise
// the value's first character is taken whole, so that a multi-byte separator such as the
// narrow no-break space is never cut in the middle.
std::string ReadSeparator(Platform& platform, LocaleItem item, std::uint16_t code_page,
                          const char* fallback) {
  char value[4] = {};
  if (platform.GetLocaleInfo(item, value, sizeof value) == 0) return fallback;
  const std::string_view text(value);
  if (text.empty()) return {};
  return FirstCharacter(platform, text, code_page);
}

// The one byte a separator shows as on the terminal.
char TerminalSeparator(const std::string& separator, char instead) {
  if (separator.empty()) return '\0';
  const auto first = static_cast<unsigned char>(separator[0]);
  if (separator.size() == 1 && first >= 0x20 && first < 0x7F) return separator[0];
  return instead;
}

// 15 significant digits, the 15th rounded half up. In a 19-digit number a 16th digit of
// 4 also rounds up when the 17th is 9 and the 18th 8 or 9, as an 80-bit float does.
std::string ExponentForm(const std::string& digits, const std::string& decimal_separator) {
  constexpr std::size_t kSignificant = 15;
  std::string mantissa = digits.substr(0, kSignificant);
  int exponent = static_cast<int>(digits.size()) - 1;
  const char sixteenth = digits[kSignificant];
  const bool rounds_up = sixteenth >= '5' ||
                         (digits.size() == 19 && sixteenth == '4' && digits[16] == '9' &&
                          digits[17] >= '8');
  if (rounds_up) {
    std::size_t i = mantissa.size();
    while (i > 0 && mantissa[i - 1] == '9') mantissa[--i] = '0';
    if (i == 0) {
      mantissa.insert(mantissa.begin(), '1');
      ++exponent;
    } else {
      ++mantissa[i - 1];
    }
  }
  const std::size_t last = mantissa.find_last_not_of('0');
  std::string text(1, mantissa[0]);
  if (last != std::string::npos && last > 0) {
    text += decimal_separator;
    text += mantissa.substr(1, last);
  }
  return text + "E" + std::to_string(exponent);
}

}  // namespace

char NumberFormat::TerminalGroupSeparator() const {
  return TerminalSeparator(GroupSeparator, ' ');
}

char NumberFormat::TerminalDecimalSeparator() const {
  const char decimal = TerminalSeparator(DecimalSeparator, '.');
  return decimal != '\0' ? decimal : '.';
}

NumberFormat ReadNumberFormat(Platform& platform, std::uint16_t system_code_page) {
  NumberFormat format;
  format.GroupSeparator =
      ReadSeparator(platform, LocaleItem::kThousandSeparator, system_code_page, ",");
  format.DecimalSeparator =
      ReadSeparator(platform, LocaleItem::kDecimalSeparator, system_code_page, ".");
  return format;
}

std::string FormatByteCount(std::int64_t count, const NumberFormat& format) {
  // The magnitude as unsigned, so that the smallest 64-bit value has one too.
  const std::uint64_t magnitude =
      count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  const std::string digits = std::to_string(magnitude);
  const std::string sign = count < 0 ? "-" : "";
  constexpr std::size_t kExponentFromDigits = 18;  // 10^17 and up
  if (digits.size() >= kExponentFromDigits) {
    return sign + ExponentForm(digits, format.DecimalSeparator);
  }
  std::string text = sign;
  AppendGroupedDigits(magnitude, format.GroupSeparator,
                      [&text](std::string_view piece) { text += piece; });
  return text;
}

}  // namespace tolvane
