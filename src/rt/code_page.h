// Conversion of run-time text between code pages, through UTF-16 as the platform's own
// conversion calls do it.

#ifndef TOLVANE_RT_CODE_PAGE_H_
#define TOLVANE_RT_CODE_PAGE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "rt/platform.h"

namespace tolvane {

inline constexpr std::uint16_t kCodePageShiftJis = 932;
inline constexpr std::uint16_t kCodePageUtf8 = 65001;

// The flags for widening text of `code_page`: MB_PRECOMPOSED, except for the pages that
// refuse every flag.
std::uint32_t WideningFlags(std::uint16_t code_page);

// `text` converted from one code page to another; characters the target lacks become its
// default character. Empty when either step yields nothing.
std::string ConvertCodePage(Platform& platform, std::string_view text, std::uint16_t from,
                            std::uint16_t to);

// The first character of `text` in `code_page`, whole (one to four bytes); the whole text
// when it cannot be decoded.
std::string FirstCharacter(Platform& platform, std::string_view text, std::uint16_t code_page);

}  // namespace tolvane

#endif  // TOLVANE_RT_CODE_PAGE_H_
