#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane {
namespace {

// Every byte from 1 to 32, the blanks of a command line.
std::string AllBlanks() {
  std::string blanks;
  for (int byte = 1; byte <= 32; ++byte) blanks += static_cast<char>(byte);
  return blanks;
}

struct SplitCase {
  const char* what;
  std::string command_line;
  std::vector<std::string> words;  // the program's name first
};

TEST(SplitCommandLineTest, SplitsAtBlanksOutsideQuotesAndDropsTheQuotes) {
  const SplitCase cases[] = {
      {"quoted words keep their spaces",
       R"(tolvane "my data.bin" "D:\backup dir\data.bin" 4M)",
       {"tolvane", "my data.bin", R"(D:\backup dir\data.bin)", "4M"}},
      {"quotes inside a word group and vanish", R"(tolvane a"b c"d e f)",
       {"tolvane", "ab cd", "e", "f"}},
      {"a backslash before a quote is ordinary and the quote closes",
       R"(tolvane "C:\dir\" b 4K)", {"tolvane", R"(C:\dir\)", "b", "4K"}},
      {"a backslash before a quote opens quoting like any quote", R"(tolvane a\"b c" d)",
       {"tolvane", R"(a\b c)", "d"}},
      {"tabs separate like spaces", "tolvane\ta\tb\t4K", {"tolvane", "a", "b", "4K"}},
      {"every byte from 1 to 32 is a blank", "tolvane" + AllBlanks() + "a" + AllBlanks() + "b",
       {"tolvane", "a", "b"}},
      {"bytes 33 and 127 are ordinary", "tolvane !a\x7f", {"tolvane", "!a\x7f"}},
      {"blanks before the first word give no word", " \t tolvane a", {"tolvane", "a"}},
      {"trailing blanks add no word", "tolvane a b c \t\r\n", {"tolvane", "a", "b", "c"}},
      {"an open quote runs to the end, blanks included", "tolvane a b \"c d  \t",
       {"tolvane", "a", "b", "c d  \t"}},
      {"two quotes make an empty word", R"(tolvane a b "")", {"tolvane", "a", "b", ""}},
      {"quotes alone make one empty word", R"(tolvane """" x)", {"tolvane", "", "x"}},
      {"two quotes side by side leave the quoting as it was", R"(tolvane "a""b c" d)",
       {"tolvane", "ab c", "d"}},
      {"two quotes inside a word add nothing", R"(tolvane a""b)", {"tolvane", "ab"}},
      {"bytes from 128 up pass unchanged",
       // "表示" in Shift_JIS; the second byte of 表 is a backslash.
       "tolvane \x95\x5c\x8e\xa6 \x80\xff\"\xa0\x20\"", {"tolvane", "\x95\x5c\x8e\xa6", "\x80\xff\xa0 "}},
      {"a quoted program name", R"("C:\Program Files\tolvane.exe" a)",
       {R"(C:\Program Files\tolvane.exe)", "a"}},
      {"the program's name alone", "tolvane", {"tolvane"}},
      {"an empty line has no word", "", {}},
      {"a line of blanks has no word", " \t ", {}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SplitCommandLine(c.command_line), c.words);
  }
}

// Each byte as the UTF-16 unit of the same value, as a code page's blanks and quotes are.
std::u16string Widened(const std::string& bytes) {
  std::u16string wide;
  for (const char byte : bytes) wide += static_cast<char16_t>(static_cast<unsigned char>(byte));
  return wide;
}

TEST(SplitCommandLineTest, Utf16TextIsSplitByTheSameRule) {
  const SplitCase cases[] = {
      {"quoted words keep their spaces", R"(tolvane "my data.bin" "D:ackup dir.bin" 4M)",
       {"tolvane", "my data.bin", R"(D:ackup dir.bin)", "4M"}},
      {"quotes inside a word group and vanish", R"(tolvane a"b c"d e f)",
       {"tolvane", "ab cd", "e", "f"}},
      {"a backslash before a quote is ordinary and the quote closes",
       R"(tolvane "C:\dir\" b 4K)", {"tolvane", R"(C:\dir\)", "b", "4K"}},
      {"every unit from 1 to 32 is a blank", "tolvane" + AllBlanks() + "a" + AllBlanks() + "b",
       {"tolvane", "a", "b"}},
      {"an open quote runs to the end", "tolvane a \"c d  \t", {"tolvane", "a", "c d  \t"}},
      {"two quotes make an empty word", R"(tolvane a b "")", {"tolvane", "a", "b", ""}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SplitCommandLine(Widened(c.command_line)), c.words);
  }
}

// Characters whose look-alikes in an ANSI code page are a quote, a backslash or a slash
// stay ordinary, and every word comes back as WTF-8 with every unit kept.
TEST(SplitCommandLineTest, Utf16WordsKeepEveryCharacterAsTyped) {
  const std::u16string lone_surrogate(1, u'\xD800');
  const std::u16string command_line = u"tolvane \uFF02x\uFF02.bin a\u00A5b.bin 4K "
                                      u"\"1\u6708\u301C3\u6708 \U0001F600.bin\" "
                                      u"a\u2215c caf\u00E9 " + lone_surrogate + u"x\u3000y";
  const std::vector<std::string> words = {
      "tolvane",
      "\xEF\xBC\x82x\xEF\xBC\x82.bin",  // ＂x＂.bin
      "a\xC2\xA5" "b.bin",  // a¥b.bin
      "4K",
      "1\xE6\x9C\x88\xE3\x80\x9C" "3\xE6\x9C\x88 \xF0\x9F\x98\x80.bin",  // 1月〜3月 😀.bin
      "a\xE2\x88\x95" "c",  // a∕c
      "caf\xC3\xA9",  // café
      "\xED\xA0\x80x\xE3\x80\x80y",  // a lone surrogate, and an ideographic space
  };
  EXPECT_EQ(SplitCommandLine(command_line), words);
}

}  // namespace
}  // namespace tolvane
