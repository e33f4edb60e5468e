/*
 * Turns integer text into a 32-bit value. Convert strips blanks, sign and base prefix in that
 * order, accumulates the digits and gives nullopt at the first fault; ParseInteger turns that into
 * the exception.
 */
#include "app/parse_integer.h"

#include <optional>
#include <string>

#include "rt/failures.h"
#include "rt/raise.h"

namespace tolvane {
namespace {

constexpr std::size_t kLongestText = 255;

struct Prefix {
  int base;
  std::size_t length;
};

Prefix BasePrefix(std::string_view text) {
  // Tested before the single characters: otherwise "0x1F" would be taken as base 10 and fail at
  // the x.
  if (text.starts_with("0x") || text.starts_with("0X")) return {16, 2};
  if (text.empty()) return {10, 0};
  switch (text[0]) {
    case '$': case 'x': case 'X': return {16, 1};
    case '&': return {8, 1};
    case '%': return {2, 1};
    default: return {10, 0};
  }
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Larger than any base, so Convert's digit test refuses the character.
  return 99;
}

std::optional<std::int32_t> Convert(std::string_view text) {
  // Leading blanks count towards the limit, as they are not yet stripped.
  if (text.size() > kLongestText) return std::nullopt;
  while (!text.empty() && (text[0] == ' ' || text[0] == '\t')) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const Prefix prefix = BasePrefix(text);
  text.remove_prefix(prefix.length);
  // A sign or prefix with no digits after it, such as "-" or "$", is a fault.
  if (text.empty()) return std::nullopt;
  const std::uint64_t limit = prefix.base != 10 ? 0xFFFFFFFFu
                              : negative        ? 2147483648u
                                                : 2147483647u;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = DigitValue(c);
    if (digit >= prefix.base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(prefix.base) + static_cast<std::uint64_t>(digit);
    // Checking after each digit keeps value within 32 bits, so the next multiplication cannot
    // overflow 64.
    if (value > limit) return std::nullopt;
  }
  if (prefix.base == 10) {
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                              : static_cast<std::int64_t>(value));
  }
  // The digits are a 32-bit pattern; a minus sign negates it modulo 2^32.
  const auto pattern = static_cast<std::uint32_t>(value);
  // "$FFFFFFFF" gives -1, and "-$FFFFFFFF" gives 0 - 0xFFFFFFFF = 1.
  return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
}

}  // namespace

std::int32_t ParseInteger(std::string_view text) {
  if (const std::optional<std::int32_t> value = Convert(text)) return *value;
  RaiseNew(EConvertError("\"" + std::string(text) + "\" is an invalid integer"));
}

}  // namespace tolvane
