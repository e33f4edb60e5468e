// A libFuzzer target for the two text rules of the command line: every input is split with
// SplitCommandLine and read with ParseInteger, and each result is compared with a second,
// deliberately plain model of the same rule written here. Any difference aborts the run.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/parse_integer.h"
#include "rt/failures.h"

namespace {

// Splitting as a state machine over single bytes: a quote toggles quoting and starts a
// word; an unquoted blank ends the word in progress; anything else joins the word.
std::vector<std::string> SplitModel(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (byte >= 1 && byte <= 32 && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// The integer text rule read step by step, with a value that stops growing once it is
// out of every range and the result wrapped into 32 bits with plain modular arithmetic.
std::optional<std::int32_t> IntegerModel(std::string_view text) {
  if (text.size() > 255) return std::nullopt;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  const std::string_view rest = text.substr(i);
  if (rest.substr(0, 2) == "0x" || rest.substr(0, 2) == "0X") {
    base = 16;
    i += 2;
  } else if (!rest.empty() && std::string_view("$xX").find(rest[0]) != std::string_view::npos) {
    base = 16;
    i += 1;
  } else if (!rest.empty() && rest[0] == '&') {
    base = 8;
    i += 1;
  } else if (!rest.empty() && rest[0] == '%') {
    base = 2;
    i += 1;
  }
  if (i == text.size()) return std::nullopt;
  const std::string_view digit_set = "0123456789abcdef";
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    const std::size_t digit = digit_set.find(c);
    if (digit == std::string_view::npos || static_cast<int>(digit) >= base) return std::nullopt;
    if (value < (std::int64_t{1} << 40)) value = value * base + static_cast<std::int64_t>(digit);
  }
  const std::int64_t two_to_32 = std::int64_t{1} << 32;
  if (base == 10) {
    if (value > (negative ? 2147483648 : 2147483647)) return std::nullopt;
    return static_cast<std::int32_t>(negative ? -value : value);
  }
  if (value >= two_to_32) return std::nullopt;
  std::int64_t wrapped = ((negative ? -value : value) % two_to_32 + two_to_32) % two_to_32;
  if (wrapped >= two_to_32 / 2) wrapped -= two_to_32;
  return static_cast<std::int32_t>(wrapped);
}

std::optional<std::int32_t> ParseOrNothing(std::string_view text) {
  try {
    return tolvane::ParseInteger(text);
  } catch (const tolvane::Exception& failure) {
    const std::string quoted = "\"" + std::string(text) + "\" is an invalid integer";
    if (std::string_view(failure.ClassName()) != "EConvertError" || failure.Message() != quoted) {
      std::fprintf(stderr, "wrong failure %s: %s\n", failure.ClassName(), failure.what());
      std::abort();
    }
    return std::nullopt;
  }
}

void CheckInteger(std::string_view text) {
  const std::optional<std::int32_t> expected = IntegerModel(text);
  const std::optional<std::int32_t> actual = ParseOrNothing(text);
  if (expected == actual) return;
  std::fprintf(stderr, "ParseInteger of %zu bytes: model %s%ld, code %s%ld\n", text.size(),
               expected ? "" : "rejects ", static_cast<long>(expected.value_or(0)),
               actual ? "" : "rejects ", static_cast<long>(actual.value_or(0)));
  std::abort();
}

void CheckSplit(std::string_view line) {
  if (SplitModel(line) == tolvane::SplitCommandLine(line)) return;
  std::fprintf(stderr, "SplitCommandLine of %zu bytes differs from the model\n", line.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckSplit(text);
  CheckInteger(text);
  // The same text padded in front to each side of the 255-byte limit, with a byte that
  // the rule skips, one it reads as a digit, or one it refuses.
  if (size > 0) {
    const char fill = " 0\t+"[data[0] % 4];
    for (const std::size_t length : {254, 255, 256}) {
      if (size < length) CheckInteger(std::string(length - size, fill) + std::string(text));
    }
  }
  return 0;
}
