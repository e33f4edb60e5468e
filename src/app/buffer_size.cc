#include "app/buffer_size.h"

#include <optional>

#include "app/argument_messages.h"
#include "app/parse_integer.h"

namespace tolvane {
namespace {

std::optional<std::int32_t> ScaledSize(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Only the last byte is looked at, folded to upper case.
  char last = text.back();
  if (last >= 'a' && last <= 'z') last = static_cast<char>(last - 'a' + 'A');
  std::int64_t scale = 1;
  if (last == 'K' || last == 'M') {
    scale = last == 'K' ? 1024 : 1048576;
    text.remove_suffix(1);
  }
  std::int64_t product = 0;
  try {
    product = static_cast<std::int64_t>(ParseInteger(text)) * scale;
  } catch (...) {
    // Any failure of the conversion is a size fault; its own message is never shown.
    return std::nullopt;
  }
  if (product < 1 || product > kLargestBufferSize) return std::nullopt;
  return static_cast<std::int32_t>(product);
}

}  // namespace

std::int32_t ParseBufferSize(Runtime& rt, std::string_view text) {
  if (const std::optional<std::int32_t> size = ScaledSize(text)) return *size;
  EndWithArgumentMessage(rt, kBadBufferSizeMessage);
}

}  // namespace tolvane
