/*
 * Holds the text of the copy's progress display to exact strings: separators, counts, sizes,
 * rates, durations and the whole status line. Tables of cases drive most of it: a row goes through
 * INSTANTIATE_TEST_SUITE_P into a TEST_P body, which formats it and compares the result. The
 * Append functions write into a LineText that the test passes in, while StatusLine returns a
 * finished one. The rows share no mutable state, so their order does not matter.
 */
#include "copy/progress_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tolvane {
namespace {

const NumberFormat kComma{",", "."};
const NumberFormat kGerman{".", ","};
const NumberFormat kUngrouped{"", "."};

struct SeparatorCase {
  const char* name;
  const char* group;    // the locale's separators, in the locale's character set
  const char* decimal;
  // '\0' means that the digits are not grouped.
  char ascii_group;
  char ascii_decimal;
};

// A separator in ASCII passes unchanged. One outside ASCII is replaced whole, however many bytes
// it has: a group separator by a space, so that three bytes of UTF-8 and one of Latin-1 both give
// ' ', and a decimal separator by a dot.
const SeparatorCase kSeparatorCases[] = {
    {"Comma", ",", ".", ',', '.'},
    {"GermanDots", ".", ",", '.', ','},
    {"NoGrouping", "", ".", '\0', '.'},
    {"NarrowNoBreakSpaceInUtf8", "\xe2\x80\xaf", ",", ' ', ','},
    {"NoBreakSpaceInLatin1", "\xa0", ",", ' ', ','},
    {"DecimalOutsideAscii", ",", "\xd9\xab", ',', '.'},
    {"EmptyDecimal", ",", "", ',', '.'},
};

class SeparatorTest : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(SeparatorTest, AreShownInAscii) {
  const SeparatorCase& c = GetParam();
  const NumberFormat format{c.group, c.decimal};
  EXPECT_EQ(format.TerminalGroupSeparator(), c.ascii_group);
  EXPECT_EQ(format.TerminalDecimalSeparator(), c.ascii_decimal);
}

// gtest takes letters, digits and underscores in these suffixes and refuses duplicates within a
// suite, so a row's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Locales, SeparatorTest, ::testing::ValuesIn(kSeparatorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Numbers ---------------------------------------------------------------------------

struct NumberCase {
  const char* name;
  // A double because a rate may have a fraction; the count and the size get it truncated, so 1024
  // * 999.94 is counted as 1,023,938.
  double value;
  NumberFormat format;
  const char* count;  // the value as an exact count of bytes
  const char* size;   // as a size for the eye
  const char* rate;   // as bytes a second
};

// Below 1024 a size is whole bytes without grouping, above it has one decimal. The unit has to
// allow for rounding: 1048575 bytes are 1023.999 KiB, which would print as 1024.0 KiB, so they
// show as 1.0 MiB. 1536000 bytes are 1500 KiB and move up as well, to 1.46 MiB, printed as 1.5.
const NumberCase kNumberCases[] = {
    {"Zero", 0, kComma, "0", "0 B", "0 B/s"},
    {"BelowAThousand", 999, kComma, "999", "999 B", "999 B/s"},
    {"AThousandIsGroupedOnlyWhenExact", 1000, kComma, "1,000", "1000 B", "1000 B/s"},
    {"JustBelowAKibibyte", 1023, kComma, "1,023", "1023 B", "1023 B/s"},
    {"AKibibyte", 1024, kComma, "1,024", "1.0 KiB", "1.0 KiB/s"},
    {"OneAndAHalfKibibytes", 1536, kComma, "1,536", "1.5 KiB", "1.5 KiB/s"},
    {"ThousandsOfKibibytesAreMebibytes", 1536 * 1000, kComma, "1,536,000", "1.5 MiB",
     "1.5 MiB/s"},
    {"HundredsOfKibibytes", 1024 * 999.94, kComma, "1,023,938", "999.9 KiB", "999.9 KiB/s"},
    {"RoundingUpToTheNextUnit", 1048575, kComma, "1,048,575", "1.0 MiB", "1.0 MiB/s"},
    {"TenAndAHalfMebibytes", 11010048, kComma, "11,010,048", "10.5 MiB", "10.5 MiB/s"},
    {"GermanSeparators", 1.5 * 1048576, kGerman, "1.572.864", "1,5 MiB", "1,5 MiB/s"},
    {"Ungrouped", 1234567, kUngrouped, "1234567", "1.2 MiB", "1.2 MiB/s"},
    {"Gibibytes", 3.0 * 1073741824, kComma, "3,221,225,472", "3.0 GiB", "3.0 GiB/s"},
};

class NumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTest, ShowsAsCountSizeAndRate) {
  const NumberCase& c = GetParam();
  LineText count;
  AppendCount(count, static_cast<std::int64_t>(c.value), c.format);
  EXPECT_EQ(count.View(), c.count);
  LineText size;
  AppendSize(size, static_cast<std::int64_t>(c.value), c.format);
  EXPECT_EQ(size.View(), c.size);
  LineText rate;
  AppendRate(rate, c.value, c.format);
  EXPECT_EQ(rate.View(), c.rate);
}

INSTANTIATE_TEST_SUITE_P(Values, NumberTest, ::testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CountTest, TheLargestCountsShowWhole) {
  LineText largest;
  AppendCount(largest, std::numeric_limits<std::int64_t>::max(), kComma);
  EXPECT_EQ(largest.View(), "9,223,372,036,854,775,807");
  LineText smallest;
  // The smallest value has no positive counterpart in 64 bits, so an AppendCount that simply
  // negated it would overflow.
  AppendCount(smallest, std::numeric_limits<std::int64_t>::min(), kComma);
  EXPECT_EQ(smallest.View(), "-9,223,372,036,854,775,808");
}

struct DurationCase {
  const char* name;
  std::int64_t seconds;
  const char* text;
};

// Hours run on instead of turning into days: 363549 s are 100 h, 59 min and 9 s. A negative time
// is clamped to zero.
const DurationCase kDurationCases[] = {
    {"Nothing", 0, "0:00:00"},
    {"UnderAMinute", 59, "0:00:59"},
    {"OverAnHour", 3661, "1:01:01"},
    {"HundredsOfHours", 360000 + 59 * 60 + 9, "100:59:09"},
    {"NegativeShowsNothingLeft", -5, "0:00:00"},
};

class DurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationTest, ShowsHoursMinutesAndSeconds) {
  LineText text;
  AppendDuration(text, GetParam().seconds);
  EXPECT_EQ(text.View(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Times, DurationTest, ::testing::ValuesIn(kDurationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The status line -------------------------------------------------------------------

constexpr std::int64_t kMiB = 1048576;

struct StatusCase {
  const char* name;
  bool with_figures;
  // In order: the bytes there when the run began, the bytes there now, the full size, and the
  // rate, negative while unknown. In the first row +512.0 KiB is 1 MiB less 0.5 MiB, and 0:00:02
  // is the remaining 3 MiB at 1.5 MiB/s.
  CopyFigures figures;
  bool with_waiting;
  Waiting waiting;
  // In columns. The full first line takes 54, so at 50 the run's count goes, leaving 42; at 40 the
  // time goes too, leaving 33; at 30 the rate, leaving 22.
  std::size_t width;
  const char* line;
};

// The percent is rounded down, so 100% appears only when no byte is missing, while the time left
// is rounded up: one byte at 4 MiB/s still shows a second. An unknown rate hides both rate and
// time; a rate of zero hides just the time, which would need a division by it. A wait takes the
// place of rate and time, and its milliseconds are cut to whole seconds, 12500 to 12 s.
const StatusCase kStatusCases[] = {
    {"Copying", true, {kMiB / 2, kMiB, 4 * kMiB, 1.5 * kMiB}, false, {}, 79,
     "1.0 MiB / 4.0 MiB  25%  +512.0 KiB  1.5 MiB/s  0:00:02"},
    {"RateNotKnownYet", true, {0, kMiB, 4 * kMiB, -1}, false, {}, 79,
     "1.0 MiB / 4.0 MiB  25%  +1.0 MiB"},
    {"StoppedCopyHasNoTimeLeft", true, {0, kMiB, 4 * kMiB, 0}, false, {}, 79,
     "1.0 MiB / 4.0 MiB  25%  +1.0 MiB  0 B/s"},
    {"OneByteShortIsNotAHundredPercent", true, {0, 4 * kMiB - 1, 4 * kMiB, 4 * kMiB}, false, {},
     79, "4.0 MiB / 4.0 MiB  99%  +4.0 MiB  4.0 MiB/s  0:00:01"},
    {"Complete", true, {kMiB, 4 * kMiB, 4 * kMiB, 1024}, false, {}, 79,
     "4.0 MiB / 4.0 MiB  100%  +3.0 MiB  1.0 KiB/s"},
    {"WaitingForTheSource", true, {0, kMiB, 4 * kMiB, 10}, true,
     {FileRole::kSource, FileOperation::kReading, 12500}, 79,
     "1.0 MiB / 4.0 MiB  25%  +1.0 MiB  waiting 12 s for the source (reading)"},
    {"WaitingLongerThanAMinute", false, {}, true,
     {FileRole::kDestination, FileOperation::kWritingThrough, 3723000}, 79,
     "waiting 1:02:03 for the destination (writing through)"},
    {"WaitingBeforeTheCopy", false, {}, true,
     {FileRole::kSource, FileOperation::kOpening, 2000}, 79,
     "waiting 2 s for the source (opening)"},
    // A narrow window loses whole fields: what this run added, the time left, the rate, the
    // sizes, the percent, in that order; never part of one.
    {"NarrowWindowLosesTheRunCountFirst", true, {kMiB / 2, kMiB, 4 * kMiB, 1.5 * kMiB}, false,
     {}, 50, "1.0 MiB / 4.0 MiB  25%  1.5 MiB/s  0:00:02"},
    {"ThenTheTimeLeft", true, {kMiB / 2, kMiB, 4 * kMiB, 1.5 * kMiB}, false, {}, 40,
     "1.0 MiB / 4.0 MiB  25%  1.5 MiB/s"},
    {"ThenTheRate", true, {kMiB / 2, kMiB, 4 * kMiB, 1.5 * kMiB}, false, {}, 30,
     "1.0 MiB / 4.0 MiB  25%"},
    {"ThenTheSizes", true, {kMiB / 2, kMiB, 4 * kMiB, 1.5 * kMiB}, false, {}, 15, "25%"},
    {"NothingFitsNothingShows", true, {kMiB / 2, kMiB, 4 * kMiB, 1.5 * kMiB}, false, {}, 2, ""},
    {"WaitingKeepsItsWordsLongest", true, {0, kMiB, 4 * kMiB, 10}, true,
     {FileRole::kSource, FileOperation::kReading, 12500}, 45,
     "25%  waiting 12 s for the source (reading)"},
    {"EmptySource", true, {0, 0, 0, -1}, false, {}, 79, "0 B / 0 B  100%  +0 B"},
    {"Nothing", false, {}, false, {}, 79, ""},
};

class StatusLineTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusLineTest, ShowsTheCopyAndWhatItWaitsFor) {
  const StatusCase& c = GetParam();
  // A null pointer leaves that part out of the line; with both null the line is empty.
  const LineText line = StatusLine(c.with_figures ? &c.figures : nullptr,
                                   c.with_waiting ? &c.waiting : nullptr, c.width, kComma);
  EXPECT_EQ(line.View(), c.line);
  // Size() counts bytes, which equal columns here because the expected lines are ASCII.
  EXPECT_LE(line.Size(), c.width);
}

// Japanese words take two columns a character: the fields left out are counted so.
TEST(StatusLineTest, WideCharactersCountTwoColumns) {
  StatusWords words;
  words.waiting = "{file}\xe3\x82\x92\xe5\xbe\x85\xe6\xa9\x9f ({time})";  // {file}を待機 ({time})
  words.roles[0] = "\xe3\x82\xb3\xe3\x83\x94\xe3\x83\xbc\xe5\x85\x83";          // コピー元
  const Waiting waiting{FileRole::kSource, FileOperation::kReading, 3000};
  // "コピー元を待機 (3 s)": 7 characters of two columns, then 6 of one: 20 columns.
  EXPECT_EQ(StatusLine(nullptr, &waiting, 20, kComma, words).Size(), 27u);
  // One column short, the wait is dropped whole, not cut inside a character. The 27 bytes at width
  // 20 are 7 characters of three bytes and 6 of one.
  EXPECT_EQ(StatusLine(nullptr, &waiting, 19, kComma, words).Size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lines, StatusLineTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane
