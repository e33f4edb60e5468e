#include "app/command_line.h"

namespace tolvane {
namespace {

bool IsBlank(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 1 && byte <= 32;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view command_line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < command_line.size()) {
    if (IsBlank(command_line[i])) {
      ++i;
      continue;
    }
    // A word runs to the first blank outside quotes. A backslash and every byte from 128
    // up are ordinary bytes; a quote left open runs to the end of the text.
    std::string word;
    bool quoted = false;
    for (; i < command_line.size(); ++i) {
      const char c = command_line[i];
      if (c == '"') {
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

}  // namespace tolvane
