// The report's count under the user's locale: the separator comes from LC_ALL, LC_NUMERIC
// or LANG, a multi-byte separator prints whole, in the program's character set when the
// numeric locale's differs, and a locale that is not installed falls back to ",".

#include <map>
#include <ostream>
#include <string>

#include "e2e/runner/harness.h"

namespace tolvane::e2e {
namespace {

struct LocaleCase {
  const char* name;
  std::map<std::string, std::string> env;
  std::string needs;  // a locale that must be installed, or empty
  std::string count;
};

// Names the case in test listings.
void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

class LocaleReportTest : public E2eTest, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(LocaleReportTest, CountCarriesTheLocalesSeparator) {
  const LocaleCase& c = GetParam();
  if (!c.needs.empty() && !LocaleInstalled(c.needs)) {
    GTEST_SKIP() << "the locale " << c.needs << " is not installed; bash .ci/run generates "
                 << "it with localedef";
  }
  const std::string source = RandomBytes(1234567);
  WriteFile("src.bin", source);
  const RunResult result = Run({"src.bin", "dst.bin", "1M"}, {.env = c.env});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, CompleteLine(c.count));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile("dst.bin"), source);
}

// U+202F, the narrow no-break space, in UTF-8.
const std::string kNarrowNoBreakSpace = "\xE2\x80\xAF";

std::string CaseName(const ::testing::TestParamInfo<LocaleCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleReportTest,
    ::testing::Values(
        LocaleCase{"Japanese", {{"LC_ALL", "ja_JP.UTF-8"}}, "ja_JP.UTF-8", "1,234,567"},
        LocaleCase{"German", {{"LC_ALL", "de_DE.UTF-8"}}, "de_DE.UTF-8", "1.234.567"}),
    CaseName);

// How Linux names locales and falls back among them, against the Linux builds.
INSTANTIATE_TEST_SUITE_P(
    LinuxLocales, LocaleReportTest,
    ::testing::Values(
        LocaleCase{"FrenchNarrowNoBreakSpaceWhole", {{"LC_ALL", "fr_FR.UTF-8"}}, "fr_FR.UTF-8",
                   "1" + kNarrowNoBreakSpace + "234" + kNarrowNoBreakSpace + "567"},
        LocaleCase{"CHasNoSeparator", {{"LC_ALL", "C"}}, "", "1234567"},
        LocaleCase{"UninstalledFallsBackToComma", {{"LC_ALL", "zz_ZZ.UTF-8"}}, "",
                   "1,234,567"},
        LocaleCase{"LangAlone", {{"LC_ALL", ""}, {"LANG", "de_DE.UTF-8"}}, "de_DE.UTF-8",
                   "1.234.567"}),
    CaseName);

// The numeric locale's separator converted into the character set of LC_CTYPE, where the
// two differ: against this machine's Linux builds, since the arm64 C library that qemu-user
// loads here comes without its character set conversions (no
// /usr/aarch64-linux-gnu/lib/gconv), where an arm64 system has them.
INSTANTIATE_TEST_SUITE_P(
    HostLocales, LocaleReportTest,
    ::testing::Values(
        LocaleCase{"NumericOverLang",
                   {{"LC_ALL", ""}, {"LANG", "C"}, {"LC_NUMERIC", "de_DE.UTF-8"}},
                   "de_DE.UTF-8", "1.234.567"},
        // The narrow no-break space that the C locale's characters lack prints as a plain
        // space.
        LocaleCase{"NumericUtf8UnderCCharacters",
                   {{"LC_ALL", ""}, {"LC_CTYPE", "C"}, {"LC_NUMERIC", "fr_FR.UTF-8"}},
                   "fr_FR.UTF-8", "1 234 567"}),
    CaseName);

}  // namespace
}  // namespace tolvane::e2e
