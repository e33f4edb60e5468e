/*
 * Runs one table of run results through SummaryWords twice, first for the exact English sentence,
 * then with the fake platform switched to Japanese words.
 */
#include "copy/closing_summary.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/fake_platform.h"

namespace tolvane {
namespace {

const NumberFormat kComma{",", "."};

// In verdict, the flag tells a complete copy; the numbers are the byte reached, the total and the
// bytes this run added.
struct SummaryCase {
  const char* name;
  std::optional<VerdictFigures> verdict;
  std::int64_t milliseconds;
  const char* english;
};

// The rate divides added bytes by unrounded time: 1,048,576 bytes over 3,723 s is 281.6, shown as
// 282 B/s. Zero milliseconds must give 0 B/s, not a division by zero.
const SummaryCase kSummaryCases[] = {
    {"Complete", VerdictFigures{true, 62914560, 62914560, 62914560}, 12345,
     "Added 60.0 MiB (62,914,560 bytes) in 12.3 s, 4.9 MiB/s on average."},
    {"StoppedByAFailure", VerdictFigures{false, 25165824, 67108864, 16777216}, 8000,
     "Added 16.0 MiB (16,777,216 bytes) in 8.0 s, 2.0 MiB/s on average. Stopped at byte "
     "25,165,824 of 67,108,864."},
    {"LongerThanAMinute", VerdictFigures{true, 1048576, 1048576, 1048576}, 3723000,
     "Added 1.0 MiB (1,048,576 bytes) in 1:02:03, 282 B/s on average."},
    {"NothingAddedInNoTime", VerdictFigures{true, 5, 5, 0}, 0,
     "Added 0 B (0 bytes) in 0.0 s, 0 B/s on average."},
    {"NoVerdict", std::nullopt, 4200,
     "Stopped after 4.2 s: what this run added could not be confirmed."},
};

class SummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryTest, TellsWhatWasAddedHowLongItTookAndWhereItStopped) {
  const SummaryCase& c = GetParam();
  FakePlatform fake;
  EXPECT_EQ(SummaryWords(fake, c.verdict, c.milliseconds, kComma), c.english);
  // In Japanese: the same figures in a Japanese sentence.
  fake.japanese_words = true;
  const std::string japanese = SummaryWords(fake, c.verdict, c.milliseconds, kComma);
  EXPECT_NE(japanese, c.english);
  // Inequality alone would pass a half-translated sentence, so an English phrase must be gone too.
  EXPECT_EQ(japanese.find("on average"), std::string::npos) << japanese;
}

// Names become part of the test names, so they must be unique, with letters and digits only.
INSTANTIATE_TEST_SUITE_P(Runs, SummaryTest, ::testing::ValuesIn(kSummaryCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane
