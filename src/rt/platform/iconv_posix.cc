/*
 * Converts text between a code page and UTF-16 through iconv, with little-endian byte strings as
 * the form in between. Both directions look up the page's iconv name and fail when it has none.
 * They then share one loop that converts in chunks and asks a callback what replaces input iconv
 * rejects. A conversion that yields no output counts as failed, so empty input returns false.
 */
#include "rt/platform/iconv_posix.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "rt/platform/code_page_names_posix.h"

namespace tolvane {
namespace {

// One iconv conversion; `on_unconvertible` decides what an input sequence that cannot be
// converted becomes and how many input bytes it takes.
template <class OnUnconvertible>
bool Iconv(const char* to, const char* from, std::string_view input, std::string* output,
           OnUnconvertible on_unconvertible) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  output->clear();
  char* in = const_cast<char*>(input.data());
  std::size_t in_left = input.size();
  std::vector<char> chunk(256);
  while (in_left > 0) {
    char* out = chunk.data();
    std::size_t out_left = chunk.size();
    const std::size_t result = iconv(cd, &in, &in_left, &out, &out_left);
    // Appended before any replacement, so the callback's output lands after the text that precedes
    // the rejected input.
    output->append(chunk.data(), chunk.size() - out_left);
    // E2BIG only means the chunk is full; the next round goes on from where iconv left `in`.
    if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // The bound keeps `in_left` from wrapping below zero.
    const std::size_t skip = std::min(on_unconvertible(in, in_left, output), in_left);
    in += skip;
    in_left -= skip;
  }
  iconv_close(cd);
  return !output->empty();
}

}  // namespace

bool IconvWiden(std::uint16_t code_page, std::string_view text, std::u16string* wide) {
  const std::string_view name = IconvNameOfCodePage(code_page);
  if (name.empty()) return false;
  std::string bytes;
  // A byte sequence that is invalid in the page becomes U+FFFD.
  const bool converted = Iconv("UTF-16LE", std::string(name).c_str(), text, &bytes,
                               [](const char*, std::size_t, std::string* out) {
                                 // U+FFFD with its low byte first, as the UTF-16LE output needs.
                                 out->append("\xFD\xFF", 2);
                                 return std::size_t{1};
                               });
  if (!converted) return false;
  wide->resize(bytes.size() / 2);
  // Low byte first: AC 20 gives 0x20AC. The unsigned casts stop bytes above 0x7F from
  // sign-extending into the other half.
  for (std::size_t i = 0; i < wide->size(); ++i) {
    (*wide)[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  return true;
}

bool IconvNarrow(std::uint16_t code_page, std::u16string_view wide, std::string* text) {
  const std::string_view name = IconvNameOfCodePage(code_page);
  if (name.empty()) return false;
  std::string bytes;
  for (const char16_t unit : wide) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  // A character the page lacks becomes its default character, '?'.
  return Iconv(std::string(name).c_str(), "UTF-16LE", bytes, text,
               [](const char* at, std::size_t left, std::string* out) {
                 out->push_back('?');
                 const auto high = static_cast<unsigned char>(at[1]);
                 // A character beyond U+FFFF takes two units but becomes one '?': U+1F600 is D83D
                 // DE00, so the high byte 0xD8 skips four bytes.
                 const bool surrogate_pair = left >= 4 && high >= 0xD8 && high <= 0xDB;
                 return std::size_t{surrogate_pair ? 4u : 2u};
               });
}

}  // namespace tolvane
