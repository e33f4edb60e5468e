// Code page conversion on Linux through iconv, in the manner of the Windows conversion
// calls: invalid input becomes U+FFFD, a character the target lacks becomes '?'.

#ifndef TOLVANE_RT_PLATFORM_ICONV_POSIX_H_
#define TOLVANE_RT_PLATFORM_ICONV_POSIX_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

bool IconvWiden(std::uint16_t code_page, std::string_view text, std::u16string* wide);
bool IconvNarrow(std::uint16_t code_page, std::u16string_view wide, std::string* text);

}  // namespace tolvane

#endif  // TOLVANE_RT_PLATFORM_ICONV_POSIX_H_
