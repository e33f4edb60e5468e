/*
 * Turns UTF-16 units into WTF-8 bytes and back. On the way out, a surrogate pair is joined into
 * one value, which is then written as one to four bytes. On the way in, the lead byte sets the
 * length and the smallest value allowed, and a value from 0x10000 up is split into a pair again.
 */
#include "rt/wtf8.h"

#include <cstdint>

namespace tolvane {
namespace {

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Surrogate values pass through like any other: a lone 0xD800 becomes ED A0 80.
void AppendCodePoint(char32_t value, std::string* text) {
  const auto byte = [text](char32_t bits) { *text += static_cast<char>(bits); };
  if (value < 0x80) {
    byte(value);
  } else if (value < 0x800) {
    byte(0xC0 | value >> 6);
    byte(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    byte(0xE0 | value >> 12);
    byte(0x80 | (value >> 6 & 0x3F));
    byte(0x80 | (value & 0x3F));
  } else {
    byte(0xF0 | value >> 18);
    byte(0x80 | (value >> 12 & 0x3F));
    byte(0x80 | (value >> 6 & 0x3F));
    byte(0x80 | (value & 0x3F));
  }
}

}  // namespace

std::string Wtf8FromUtf16(std::u16string_view wide) {
  std::string text;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t value = wide[i];
    if (IsHighSurrogate(value) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
      // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the second step of `i` skips the
      // low half.
      value = 0x10000 + ((value - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    AppendCodePoint(value, &text);
  }
  return text;
}

// On false, `wide` keeps the units decoded before the bad sequence.
bool Utf16FromWtf8(std::string_view text, std::u16string* wide) {
  wide->clear();
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    std::size_t continuations = 0;
    char32_t value = 0;
    char32_t smallest = 0;  // below it the sequence would be overlong
    if (lead < 0x80) {
      value = lead;
    } else if (lead >= 0xC0 && lead < 0xE0) {
      continuations = 1;
      value = lead & 0x1F;
      smallest = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      continuations = 2;
      value = lead & 0x0F;
      smallest = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      continuations = 3;
      value = lead & 0x07;
      smallest = 0x10000;
    } else {
      return false;
    }
    for (; continuations > 0; --continuations) {
      if (i == text.size()) return false;
      const auto next = static_cast<unsigned char>(text[i++]);
      if ((next & 0xC0) != 0x80) return false;
      value = value << 6 | (next & 0x3F);
    }
    // C0 80 decodes to 0, below 0x80, and F4 90 80 80 to 0x110000; both are refused.
    if (value < smallest || value > 0x10FFFF) return false;
    if (value >= 0x10000) {
      value -= 0x10000;
      *wide += static_cast<char16_t>(0xD800 + (value >> 10));
      *wide += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    } else {
      *wide += static_cast<char16_t>(value);
    }
  }
  return true;
}

}  // namespace tolvane
