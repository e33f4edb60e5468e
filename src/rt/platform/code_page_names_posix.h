// Windows code page numbers and the iconv names of the same character sets.

#ifndef TOLVANE_RT_PLATFORM_CODE_PAGE_NAMES_POSIX_H_
#define TOLVANE_RT_PLATFORM_CODE_PAGE_NAMES_POSIX_H_

#include <cstdint>
#include <string_view>

namespace tolvane {

// The iconv name of a code page, or an empty view when the page is unknown.
std::string_view IconvNameOfCodePage(std::uint16_t code_page);

// The code page of a character set as nl_langinfo(CODESET) names it; ASCII (20127) for a
// set without a Windows number.
std::uint16_t CodePageOfCharset(std::string_view charset);

}  // namespace tolvane

#endif  // TOLVANE_RT_PLATFORM_CODE_PAGE_NAMES_POSIX_H_
