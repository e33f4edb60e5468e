#include "rt/text_columns.h"

#include <cstdint>

namespace tolvane {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// The blocks whose characters a terminal draws two columns wide (East Asian Wide and
// Fullwidth, by block).
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// The combining marks, drawn over the character before them.
constexpr Range kCombining[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF}, {0xFE20, 0xFE2F},
    {0x3099, 0x309A},
};

bool IsIn(const auto& ranges, char32_t unit) {
  for (const Range& range : ranges) {
    if (unit >= range.first && unit <= range.last) return true;
  }
  return false;
}

// The bytes of the character that starts with `lead`; 1 for a byte that starts none.
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

std::size_t TextColumns(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = SequenceLength(lead);
    char32_t unit = length == 1 ? lead : lead & (0x7F >> length);
    bool whole = i + length <= text.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      whole = (next & 0xC0) == 0x80;
      unit = unit << 6 | (next & 0x3F);
    }
    if (!whole) {
      ++columns;
      ++i;
      continue;
    }
    columns += IsIn(kCombining, unit) ? 0 : IsIn(kWide, unit) ? 2 : 1;
    i += length;
  }
  return columns;
}

}  // namespace tolvane
