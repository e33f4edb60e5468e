#include "copy/byte_count_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "support/fake_platform.h"
#include "support/host_system.h"

namespace tolvane {
namespace {

const NumberFormat kComma{",", "."};
const NumberFormat kDot{".", ","};
const NumberFormat kNoGrouping{"", "."};
// U+202F, the narrow no-break space, in UTF-8.
const std::string kNarrowNoBreakSpace = "\xE2\x80\xAF";
const NumberFormat kFrench{kNarrowNoBreakSpace, ","};

struct FormatCase {
  std::int64_t count;
  NumberFormat format;
  std::string text;
};

TEST(FormatByteCountTest, GroupsBelow10To17AndUsesTheExponentFormFromThere) {
  const FormatCase cases[] = {
      {0, kComma, "0"},
      {7, kComma, "7"},
      {999, kComma, "999"},
      {1000, kComma, "1,000"},
      {65536, kComma, "65,536"},
      {1000000, kComma, "1,000,000"},
      {1234567, kComma, "1,234,567"},
      {-1234, kComma, "-1,234"},
      {-999, kComma, "-999"},
      {-100000, kComma, "-100,000"},
      {9007199254740992, kComma, "9,007,199,254,740,992"},
      {99999999999999999, kComma, "99,999,999,999,999,999"},
      {-99999999999999999, kComma, "-99,999,999,999,999,999"},
      {1234567, kDot, "1.234.567"},
      {1234567, kNoGrouping, "1234567"},
      {99999999999999999, kNoGrouping, "99999999999999999"},
      {1234567, kFrench, "1" + kNarrowNoBreakSpace + "234" + kNarrowNoBreakSpace + "567"},
      // The exponent form: 15 significant digits, the 15th rounded half up.
      {123456789012345678, kComma, "1.23456789012346E17"},
      {100000000000000000, kComma, "1E17"},
      {-100000000000000000, kComma, "-1E17"},
      {999999999999999999, kComma, "1E18"},
      {INT64_MAX, kComma, "9.22337203685478E18"},
      {INT64_MIN, kComma, "-9.22337203685478E18"},
      {1200000000000000000, kComma, "1.2E18"},
      {1999999999999999500, kComma, "2E18"},
      {1234567890123455000, kComma, "1.23456789012346E18"},
      {123456789012345499, kComma, "1.23456789012345E17"},
      // A sixteenth digit of 4 rounds up in a 19-digit number when the 17th digit is 9 and
      // the 18th 8 or 9, and only there.
      {1234567890123454980, kComma, "1.23456789012346E18"},
      {1234567890123454990, kComma, "1.23456789012346E18"},
      {1000000000000004980, kComma, "1.00000000000001E18"},
      {-1000000000000004980, kComma, "-1.00000000000001E18"},
      {1234567890123454970, kComma, "1.23456789012345E18"},
      {1234567890123454899, kComma, "1.23456789012345E18"},
      {123456789012345498, kComma, "1.23456789012345E17"},
      // The exponent form takes the decimal separator, never the group separator.
      {123456789012345678, kDot, "1,23456789012346E17"},
      {123456789012345678, kNoGrouping, "1.23456789012346E17"},
      {123456789012345678, NumberFormat{",", "\xE2\x80\xA4"},
       "1\xE2\x80\xA4" "23456789012346E17"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(FormatByteCount(c.count, c.format), c.text);
  }
}

// The grouped form written the other way round: digits taken from the right, a separator
// in front of every full group of three that has more digits to its left.
std::string GroupedModel(std::int64_t count, const std::string& separator) {
  std::uint64_t rest = count < 0 ? 0 - static_cast<std::uint64_t>(count)
                                 : static_cast<std::uint64_t>(count);
  std::string text;
  int digits = 0;
  do {
    if (digits > 0 && digits % 3 == 0) text = separator + text;
    text = static_cast<char>('0' + rest % 10) + text;
    rest /= 10;
    ++digits;
  } while (rest != 0);
  return count < 0 ? "-" + text : text;
}

TEST(FormatByteCountTest, GroupedFormMatchesASimpleModelForRandomCounts) {
  const NumberFormat formats[] = {kComma, kDot, kNoGrouping, kFrench};
  std::mt19937_64 random(20240601);
  for (int i = 0; i < 50000; ++i) {
    // Every number of digits from 1 to 17 equally often, and either sign.
    std::uint64_t limit = 1;
    for (int digits = static_cast<int>(random() % 17) + 1; digits > 0; --digits) limit *= 10;
    auto count = static_cast<std::int64_t>(random() % limit);
    if (random() % 2 == 1) count = -count;
    const NumberFormat& format = formats[i % 4];
    ASSERT_EQ(FormatByteCount(count, format), GroupedModel(count, format.GroupSeparator))
        << count;
  }
}

struct LocaleCase {
  const char* what;
  std::uint16_t acp;
  std::optional<std::string> thousand;  // nothing: the query fails
  std::optional<std::string> decimal;
  std::string group_separator;
  std::string decimal_separator;
  std::string group_separator_on_windows = {};  // when Windows reads the value otherwise
};

TEST(ReadNumberFormatTest, TakesEachSeparatorAsTheLocaleValuesFirstWholeCharacter) {
  const LocaleCase cases[] = {
      {"comma and dot", 932, ",", ".", ",", "."},
      {"dot and comma", 65001, ".", ",", ".", ","},
      {"an empty value turns grouping off", 65001, "", ".", "", "."},
      {"a value over 3 bytes gives the defaults", 65001, "abcd", "....", ",", "."},
      {"a failed query gives the defaults", 932, std::nullopt, std::nullopt, ",", "."},
      {"a three-byte UTF-8 character is taken whole", 65001, kNarrowNoBreakSpace, ",",
       kNarrowNoBreakSpace, ","},
      {"a two-byte UTF-8 character is taken whole", 65001, "\xC2\xA0", "\xC2\xB7", "\xC2\xA0",
       "\xC2\xB7"},
      // "，" and "．", full-width comma and full stop in Shift_JIS.
      {"a double-byte Shift_JIS character is taken whole", 932, "\x81\x43", "\x81\x44",
       "\x81\x43", "\x81\x44"},
      {"only the first of several characters counts", 932, "\x81\x43,", "._", "\x81\x43", "."},
      {"only the first of several UTF-8 characters counts", 65001, "\xC2\xA0,", ",.", "\xC2\xA0",
       ","},
      {"a single-byte code page takes one byte", 1252, "\xA0\xA0", ",", "\xA0", ","},
      // Windows reads each byte of ASCII by its low 7 bits: 0xE2 is "b".
      {"a character the code page cannot read becomes its default character", 20127,
       kNarrowNoBreakSpace, ".", "?", ".", "b"},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.acp = c.acp;
    fake.thousand_separator = c.thousand;
    fake.decimal_separator = c.decimal;
    const NumberFormat format = ReadNumberFormat(fake, c.acp);
    EXPECT_EQ(format.GroupSeparator, kHostIsWindows && !c.group_separator_on_windows.empty()
                                         ? c.group_separator_on_windows
                                         : c.group_separator);
    EXPECT_EQ(format.DecimalSeparator, c.decimal_separator);
  }
}

}  // namespace
}  // namespace tolvane
