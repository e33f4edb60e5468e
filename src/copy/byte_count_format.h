// How the program writes numbers: the one number format (the locale's separators), the
// one grouping of digits in threes, and the byte count of the completion report as text:
// decimal digits grouped with the locale's thousands separator, and an exponent form for
// counts of 18 digits or more. The person's texts on the terminal (copy/progress_text.h)
// group their digits the same way, with the separators as the terminal shows them.

#ifndef TOLVANE_COPY_BYTE_COUNT_FORMAT_H_
#define TOLVANE_COPY_BYTE_COUNT_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

class Platform;

// The separators, each one whole character in the system code page. An empty
// `GroupSeparator` turns grouping off.
struct NumberFormat {
  std::string GroupSeparator = ",";
  std::string DecimalSeparator = ".";

  // The separators as the terminal shows them, one ASCII byte each: a separator that is not
  // ASCII (the no-break spaces of many locales) shows as a space, a decimal separator that
  // is not as '.'. '\0': no grouping.
  char TerminalGroupSeparator() const;
  char TerminalDecimalSeparator() const;
};

// Hands the digits of `magnitude` to `append` piece by piece, grouped in threes from the
// right with `separator` between the groups (none when it is empty). Takes no memory: the
// ticker's thread groups its figures with it too.
template <class Append>
void AppendGroupedDigits(std::uint64_t magnitude, std::string_view separator, Append&& append) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  // Every digit that still has a positive multiple of three digits to its right is
  // followed by the separator.
  for (int right = count - 1; right >= 0; --right) {
    append(std::string_view(&digits[right], 1));
    if (right > 0 && right % 3 == 0 && !separator.empty()) append(separator);
  }
}

// Reads both separators from the user's locale, once, at start-up.
NumberFormat ReadNumberFormat(Platform& platform, std::uint16_t system_code_page);

std::string FormatByteCount(std::int64_t count, const NumberFormat& format);

}  // namespace tolvane

#endif  // TOLVANE_COPY_BYTE_COUNT_FORMAT_H_
