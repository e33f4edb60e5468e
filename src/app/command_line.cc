#include "app/command_line.h"

#include <type_traits>

#include "rt/wtf8.h"

namespace tolvane {
namespace {

template <typename Char>
bool IsBlank(Char c) {
  const auto unit = static_cast<std::make_unsigned_t<Char>>(c);
  return unit >= 1 && unit <= 32;
}

// The rule looks only at blanks and double quotes, which are the same units in a code
// page's bytes and in UTF-16.
template <typename Char>
std::vector<std::basic_string<Char>> SplitWords(std::basic_string_view<Char> command_line) {
  std::vector<std::basic_string<Char>> words;
  std::size_t i = 0;
  while (i < command_line.size()) {
    if (IsBlank(command_line[i])) {
      ++i;
      continue;
    }
    // A word runs to the first blank outside quotes. A backslash and every unit from 128
    // up are ordinary; a quote left open runs to the end of the text.
    std::basic_string<Char> word;
    bool quoted = false;
    for (; i < command_line.size(); ++i) {
      const Char c = command_line[i];
      if (c == Char('"')) {
        quoted = !quoted;
      } else if (IsBlank(c) && !quoted) {
        break;
      } else {
        word += c;
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view command_line) {
  return SplitWords(command_line);
}

std::vector<std::string> SplitCommandLine(std::u16string_view command_line) {
  std::vector<std::string> words;
  for (const std::u16string& word : SplitWords(command_line)) {
    words.push_back(Wtf8FromUtf16(word));
  }
  return words;
}

}  // namespace tolvane
