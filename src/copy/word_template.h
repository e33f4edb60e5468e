// A translated sentence with its values put in: the catalogs' texts name the places of
// their values ("Reading the source \"{name}\" failed"), so that each language orders a
// sentence its own way.

#ifndef TOLVANE_COPY_WORD_TEMPLATE_H_
#define TOLVANE_COPY_WORD_TEMPLATE_H_

#include <initializer_list>
#include <string>
#include <string_view>

namespace tolvane {

struct Placeholder {
  std::string_view name;  // without its braces
  std::string_view value;
};

// Hands `text` to `append` piece by piece, each "{name}" of `values` replaced by its value;
// braces around any other word stay as they are. Takes no memory of its own.
template <class Append>
void FillIn(std::string_view text, std::initializer_list<Placeholder> values, Append&& append) {
  while (!text.empty()) {
    const std::size_t open = text.find('{');
    const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const Placeholder* found = nullptr;
    for (const Placeholder& value : values) {
      if (value.name == name) found = &value;
    }
    append(text.substr(0, found != nullptr ? open : close + 1));
    if (found != nullptr) append(found->value);
    text.remove_prefix(close + 1);
  }
  append(text);
}

inline std::string FillIn(std::string_view text, std::initializer_list<Placeholder> values) {
  std::string filled;
  FillIn(text, values, [&filled](std::string_view piece) { filled += piece; });
  return filled;
}

}  // namespace tolvane

#endif  // TOLVANE_COPY_WORD_TEMPLATE_H_
