/*
 * Writes the low 32 bits of an image offset as hex digits, filling them in from the last.
 */
#include "rt/address_text.h"

namespace tolvane {

std::string AddressText(std::uintptr_t address, std::uintptr_t image_base) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Below the base the subtraction would wrap around, so the address itself is printed.
  const std::uintptr_t offset = address >= image_base ? address - image_base : address;
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[(offset >> (4 * (7 - i))) & 0xF];
  }
  return text;
}

}  // namespace tolvane
