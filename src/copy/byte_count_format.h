// The byte count of the completion report as text: decimal digits grouped in threes with
// the locale's thousands separator, and an exponent form for counts of 18 digits or more.

#ifndef TOLVANE_COPY_BYTE_COUNT_FORMAT_H_
#define TOLVANE_COPY_BYTE_COUNT_FORMAT_H_

#include <cstdint>
#include <string>

namespace tolvane {

class Platform;

// The separators, each one whole character in the system code page. An empty
// `GroupSeparator` turns grouping off.
struct NumberFormat {
  std::string GroupSeparator = ",";
  std::string DecimalSeparator = ".";
};

// Reads both separators from the user's locale, once, at start-up.
NumberFormat ReadNumberFormat(Platform& platform, std::uint16_t system_code_page);

std::string FormatByteCount(std::int64_t count, const NumberFormat& format);

}  // namespace tolvane

#endif  // TOLVANE_COPY_BYTE_COUNT_FORMAT_H_
