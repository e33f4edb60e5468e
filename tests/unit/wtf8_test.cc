/*
 * Checks the conversion between UTF-16 and WTF-8, which is UTF-8 that also allows lone surrogates,
 * in both directions. One table is run forth and back; a list of malformed byte strings must be
 * refused.
 */
#include "rt/wtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane {
namespace {

struct Wtf8Case {
  const char* what;
  std::u16string wide;
  std::string bytes;
};

// The pair D83D DE00 must merge into the four bytes F0 9F 98 80, while D83D alone becomes ED A0
// BD. Merging depends on the order, so the same units reversed stay two sequences of three bytes.
TEST(Wtf8Test, KeepsEveryUtf16UnitThroughTheRoundTrip) {
  const Wtf8Case cases[] = {
      {"ASCII stays as it is", u"a\\b/c.bin", "a\\b/c.bin"},
      {"two bytes", u"caf\u00e9", "caf\xC3\xA9"},
      {"three bytes", u"1\u6708\u301c3", "1\xE6\x9C\x88\xE3\x80\x9C" "3"},
      {"a surrogate pair is one character of four bytes", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"a lone high surrogate keeps its own three bytes", std::u16string(1, u'\xD83D') + u"x",
       "\xED\xA0\xBDx"},
      {"a lone low surrogate too", u"x" + std::u16string(1, u'\xDE00'), "x\xED\xB8\x80"},
      {"a low surrogate before a high one is no pair",
       std::u16string{u'\xDE00', u'\xD83D'}, "\xED\xB8\x80\xED\xA0\xBD"},
      {"the highest units of each length", u"\u007f\u07ff\uffff", "\x7F\xDF\xBF\xEF\xBF\xBF"},
      {"empty", u"", ""},
  };
  for (const Wtf8Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Wtf8FromUtf16(c.wide), c.bytes);
    std::u16string back;
    ASSERT_TRUE(Utf16FromWtf8(c.bytes, &back));
    EXPECT_EQ(back, c.wide);
  }
}

// Overlong forms would give one character several spellings: C0 AF carries the bits of 2F, which
// is '/'. F4 90 80 80 would decode to 110000, one past the last code point.
TEST(Wtf8Test, RefusesBytesThatAreNotWtf8) {
  for (const std::string& bytes : {
           std::string("\x80"),              // a continuation byte alone
           std::string("a\xC3"),             // a sequence cut short
           std::string("\xC3" "a"),          // a lead byte without its continuation
           std::string("\xC0\xAF"),          // '/' in an overlong form
           std::string("\xE0\x80\xAF"),      // the same in three bytes
           std::string("\xF4\x90\x80\x80"),  // beyond U+10FFFF
           std::string("\xFF"),
       }) {
    std::u16string wide;
    EXPECT_FALSE(Utf16FromWtf8(bytes, &wide)) << testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace tolvane
