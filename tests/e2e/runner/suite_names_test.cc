// A suite's name says which builds run it: a name that starts with one of the marks below
// runs against those builds alone (the filters in tests/CMakeLists.txt leave it out of the
// others), any other name against every build. A misspelt mark would silently move a suite
// to every build, and the filters read a parameterized suite's instantiation name first, so
// an instantiation without its marked suite's mark would slip past them. Both are caught here, and
// the filters may name no mark but these.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::e2e {
namespace {

// Longest first, so that a name takes the longest mark it starts with.
const std::vector<std::string> kMarks = {"SanitizedBuild", "ReleaseBuild", "Windows64",
                                         "Windows", "Linux", "Host"};

// The mark a name starts with, as a whole word of the name; empty for none.
std::string MarkOf(std::string_view name) {
  for (const std::string& mark : kMarks) {
    if (!name.starts_with(mark)) continue;
    const bool word_ends = name.size() == mark.size() ||
                           std::isupper(static_cast<unsigned char>(name[mark.size()]));
    if (word_ends) return mark;
  }
  return "";
}

// Letters inserted, left out, changed or swapped with their neighbour.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// A name without a mark whose start is one slip away from one: a misspelt mark.
std::string NearMarkOf(std::string_view name) {
  if (!MarkOf(name).empty()) return "";
  for (const std::string& mark : kMarks) {
    for (std::size_t length = mark.size() - 1; length <= mark.size() + 1; ++length) {
      if (length <= name.size() && EditDistance(name.substr(0, length), mark) <= 1) return mark;
    }
  }
  return "";
}

// The marks the filters name: each "Mark*" among the ':'-separated patterns.
std::set<std::string> MarksInFilters(std::string_view filters) {
  std::set<std::string> marks;
  std::size_t start = 0;
  while (start < filters.size()) {
    std::size_t end = filters.find_first_of(":;", start);
    if (end == std::string_view::npos) end = filters.size();
    std::string_view pattern = filters.substr(start, end - start);
    if (pattern.starts_with('-')) pattern.remove_prefix(1);
    if (pattern.ends_with('*')) pattern.remove_suffix(1);
    if (!pattern.empty()) marks.emplace(pattern);
    start = end + 1;
  }
  return marks;
}

TEST(HostSuiteNamesTest, MarksAreSpelledAsTheFiltersReadThem) {
  EXPECT_EQ(MarkOf("Windows64HighBaseTest"), "Windows64");
  EXPECT_EQ(MarkOf("WindowsTest"), "Windows");
  EXPECT_EQ(MarkOf("WindowedTest"), "");
  EXPECT_EQ(NearMarkOf("LinxuBlockDeviceTest"), "Linux");
  EXPECT_EQ(NearMarkOf("ReleaseBiuldShareTest"), "ReleaseBuild");
  EXPECT_EQ(NearMarkOf("LocaleReportTest"), "");

  const std::set<std::string> filtered = MarksInFilters(TOLVANE_SUITE_FILTERS);
  EXPECT_EQ(filtered, std::set<std::string>(kMarks.begin(), kMarks.end()))
      << "the filters name a mark this check does not know, or leave one out: "
      << TOLVANE_SUITE_FILTERS;

  const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < tests.total_test_suite_count(); ++i) {
    const std::string full = tests.GetTestSuite(i)->name();
    const std::size_t slash = full.rfind('/');
    const std::string suite = slash == std::string::npos ? full : full.substr(slash + 1);
    const std::string instantiation = slash == std::string::npos ? "" : full.substr(0, slash);
    EXPECT_EQ(NearMarkOf(suite), "") << full << ": a misspelt mark?";
    if (!instantiation.empty()) {
      EXPECT_EQ(NearMarkOf(instantiation), "") << full << ": a misspelt mark?";
      // An instantiation may narrow an unmarked suite to some builds (LinuxLocales), never
      // widen a marked one.
      if (!MarkOf(suite).empty()) {
        EXPECT_EQ(MarkOf(instantiation), MarkOf(suite))
            << full << ": the filters read the instantiation's name, which must carry the "
                       "suite's mark";
      }
    }
  }
}

}  // namespace
}  // namespace tolvane::e2e
