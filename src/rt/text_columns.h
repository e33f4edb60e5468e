// How many columns of a terminal a text takes: the program's words for a person are UTF-8
// (WTF-8 on Windows), and a Japanese character takes two columns where a Latin one takes one.

#ifndef TOLVANE_RT_TEXT_COLUMNS_H_
#define TOLVANE_RT_TEXT_COLUMNS_H_

#include <cstddef>
#include <string_view>

namespace tolvane {

// The columns of `text`: two for each East Asian wide or full-width character, none for a
// combining mark, one for any other character and for each byte that is no UTF-8.
std::size_t TextColumns(std::string_view text);

}  // namespace tolvane

#endif  // TOLVANE_RT_TEXT_COLUMNS_H_
