#include "copy/progress_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tolvane {
namespace {

constexpr AsciiNumberFormat kComma{',', '.'};
constexpr AsciiNumberFormat kGerman{'.', ','};
constexpr AsciiNumberFormat kUngrouped{'\0', '.'};

struct SeparatorCase {
  const char* name;
  const char* group;    // the locale's separators, in the locale's character set
  const char* decimal;
  char ascii_group;
  char ascii_decimal;
};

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
  const AsciiNumberFormat ascii = AsciiFormatOf(NumberFormat{c.group, c.decimal});
  EXPECT_EQ(ascii.group_separator, c.ascii_group);
  EXPECT_EQ(ascii.decimal_separator, c.ascii_decimal);
}

INSTANTIATE_TEST_SUITE_P(Locales, SeparatorTest, ::testing::ValuesIn(kSeparatorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Numbers ---------------------------------------------------------------------------

struct NumberCase {
  const char* name;
  double value;
  AsciiNumberFormat format;
  const char* count;  // the value as a count of bytes
  const char* rate;   // the value as bytes a second
};

const NumberCase kNumberCases[] = {
    {"Zero", 0, kComma, "0", "0 B/s"},
    {"BelowAThousand", 999, kComma, "999", "999 B/s"},
    {"AThousandIsGrouped", 1000, kComma, "1,000", "1,000 B/s"},
    {"JustBelowAKibibyte", 1023, kComma, "1,023", "1,023 B/s"},
    {"AKibibyte", 1024, kComma, "1,024", "1.00 KiB/s"},
    {"ThreeDigitsOfKibibytes", 1536 * 100, kComma, "153,600", "150 KiB/s"},
    {"TenAndAHalfMebibytes", 11010048, kComma, "11,010,048", "10.5 MiB/s"},
    {"RoundingUpToTheNextPlace", 1024 * 9.996, kComma, "10,235", "10.0 KiB/s"},
    {"GermanSeparators", 1.5 * 1048576, kGerman, "1.572.864", "1,50 MiB/s"},
    {"Ungrouped", 1234567, kUngrouped, "1234567", "1.18 MiB/s"},
    {"Gibibytes", 3.0 * 1073741824, kComma, "3,221,225,472", "3.00 GiB/s"},
};

class NumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTest, ShowsAsCountAndAsRate) {
  const NumberCase& c = GetParam();
  LineText count;
  AppendCount(count, static_cast<std::int64_t>(c.value), c.format);
  EXPECT_EQ(count.View(), c.count);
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
  AppendCount(smallest, std::numeric_limits<std::int64_t>::min(), kComma);
  EXPECT_EQ(smallest.View(), "-9,223,372,036,854,775,808");
}

struct DurationCase {
  const char* name;
  std::int64_t seconds;
  const char* text;
};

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
  CopyFigures figures;
  bool with_waiting;
  Waiting waiting;
  std::size_t width;
  const char* line;
};

const StatusCase kStatusCases[] = {
    {"Copying", true, {kMiB / 2, kMiB, 4 * kMiB, 1.5 * kMiB}, false, {}, 79,
     "1,048,576 / 4,194,304 B  25%  +524,288 B  1.50 MiB/s  0:00:02"},
    {"RateNotKnownYet", true, {0, kMiB, 4 * kMiB, -1}, false, {}, 79,
     "1,048,576 / 4,194,304 B  25%  +1,048,576 B"},
    {"StoppedCopyHasNoTimeLeft", true, {0, kMiB, 4 * kMiB, 0}, false, {}, 79,
     "1,048,576 / 4,194,304 B  25%  +1,048,576 B  0 B/s"},
    {"OneByteShortIsNotAHundredPercent", true, {0, 4 * kMiB - 1, 4 * kMiB, 4 * kMiB}, false, {},
     79, "4,194,303 / 4,194,304 B  99%  +4,194,303 B  4.00 MiB/s  0:00:01"},
    {"Complete", true, {kMiB, 4 * kMiB, 4 * kMiB, 1024}, false, {}, 79,
     "4,194,304 / 4,194,304 B  100%  +3,145,728 B  1.00 KiB/s"},
    {"WaitingForTheSource", true, {0, kMiB, 4 * kMiB, 10}, true,
     {FileRole::kSource, FileOperation::kReading, 12500}, 79,
     "1,048,576 / 4,194,304 B  25%  waiting 12 s for the source (reading)"},
    {"WaitingLongerThanAMinute", false, {}, true,
     {FileRole::kDestination, FileOperation::kWritingThrough, 3723000}, 79,
     "waiting 1:02:03 for the destination (writing through)"},
    {"WaitingBeforeTheCopy", false, {}, true,
     {FileRole::kSource, FileOperation::kOpening, 2000}, 79,
     "waiting 2 s for the source (opening)"},
    {"NarrowTerminalLosesTheRunCountFirst", true, {kMiB / 2, kMiB, 4 * kMiB, 1.5 * kMiB}, false,
     {}, 50, "1,048,576 / 4,194,304 B  25%  1.50 MiB/s  0:00:02"},
    {"NarrowerStillIsCut", true, {kMiB / 2, kMiB, 4 * kMiB, 1.5 * kMiB}, false, {}, 30,
     "1,048,576 / 4,194,304 B  25%"},
    {"EmptySource", true, {0, 0, 0, -1}, false, {}, 79, "0 / 0 B  100%  +0 B"},
    {"Nothing", false, {}, false, {}, 79, ""},
};

class StatusLineTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusLineTest, ShowsTheCopyAndWhatItWaitsFor) {
  const StatusCase& c = GetParam();
  const LineText line = StatusLine(c.with_figures ? &c.figures : nullptr,
                                   c.with_waiting ? &c.waiting : nullptr, c.width, kComma);
  EXPECT_EQ(line.View(), c.line);
  EXPECT_LE(line.Size(), c.width);
}

INSTANTIATE_TEST_SUITE_P(Lines, StatusLineTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane
