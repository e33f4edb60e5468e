/*
 * Converts between code pages by widening to UTF-16 and narrowing again, with the widening flags
 * chosen from the source page. When a step fails, ConvertCodePage gives an empty string, while
 * FirstCharacter falls back to its whole input.
 */
#include "rt/code_page.h"

namespace tolvane {
namespace {

constexpr std::uint32_t kMbPrecomposed = 0x00000001;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

std::uint32_t WideningFlags(std::uint16_t code_page) {
  switch (code_page) {
    case 42: case 50220: case 50221: case 50222: case 50225: case 50227: case 50229:
    case 65000: case 65001:
      return 0;
    default:
      return (code_page >= 57002 && code_page <= 57011) ? 0 : kMbPrecomposed;
  }
}

std::string ConvertCodePage(Platform& platform, std::string_view text, std::uint16_t from,
                            std::uint16_t to) {
  std::u16string wide;
  if (!platform.MultiByteToWideChar(from, WideningFlags(from), text, &wide)) return {};
  std::string narrow;
  if (!platform.WideCharToMultiByte(to, wide, &narrow)) return {};
  return narrow;
}

std::string FirstCharacter(Platform& platform, std::string_view text, std::uint16_t code_page) {
  std::u16string wide;
  if (!platform.MultiByteToWideChar(code_page, WideningFlags(code_page), text, &wide) ||
      wide.empty()) {
    return std::string(text);
  }
  // A character beyond U+FFFF takes two units: U+1F600 widens to D83D DE00, and narrowing D83D
  // alone would split it. A high surrogate with nothing after it counts as one unit.
  const std::size_t units = (IsHighSurrogate(wide[0]) && wide.size() > 1) ? 2 : 1;
  std::string first;
  if (!platform.WideCharToMultiByte(code_page, std::u16string_view(wide).substr(0, units),
                                    &first) ||
      first.empty()) {
    return std::string(text);
  }
  return first;
}

}  // namespace tolvane
