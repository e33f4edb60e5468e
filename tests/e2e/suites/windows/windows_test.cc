// What only the Windows build has: a command line that reaches the program whole and is
// split by the program itself, names the ANSI code page cannot hold, sharing modes that
// another process's open refuses and the ANSI code page of a Japanese system (processor
// faults are with the probe's tests, tests/fault_probe). Run against tolvane.exe under
// Wine alone.

#include <locale.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "e2e/runner/harness.h"
#include "e2e/runner/wine.h"

namespace tolvane::e2e {
namespace {

using WindowsTest = E2eTest;

struct CommandLineCase {
  const char* behaviour;
  std::string command_line;  // after the program's name; {dir} is the folder's Windows path
  std::string out;
  int status;
  const char* copied_to;  // the file that must hold the source afterwards, if any
};

TEST_F(WindowsTest, CommandLineIsSplitAtUnquotedBlanksWithQuotesDropped) {
  const std::string data = RandomBytes(3000);
  const std::string dir = WindowsPath(dir_);
  const CommandLineCase cases[] = {
      {"quoted words keep their spaces",
       R"("my data.bin" ")" + dir + R"(\backup dir\data.bin" 4M)", CompleteLine("3000"), 0,
       "backup dir/data.bin"},
      {"quotes inside a word group and vanish", R"(a"b c"d e 4K)", CompleteLine("3000"), 0,
       "e"},
      {"the third word of a\"b c\"d e f is f", R"(a"b c"d e f)", BadSizeLine(), 1, nullptr},
      {"a backslash before a quote stays and the quote closes",
       "\"" + dir + R"(\folder\" b 4K)", NoSourceLine(), 1, nullptr},
      {"a quote left open takes the rest of the line", R"(a"b c"d "e 4K)", UsageLine(), 1,
       nullptr},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.behaviour);
    std::filesystem::create_directory(Path("backup dir"));
    std::filesystem::create_directory(Path("folder"));
    WriteFile("my data.bin", data);
    WriteFile("ab cd", data);

    const RunResult result = Run({}, {.command_line = c.command_line});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    if (c.copied_to != nullptr) {
      EXPECT_EQ(ReadFile(c.copied_to), data);
    }
    EXPECT_FALSE(Exists("b"));
    EXPECT_FALSE(Exists("e 4K"));
    std::filesystem::remove_all(Path("backup dir"));
    std::filesystem::remove(Path("e"));
  }
}

TEST_F(WindowsTest, SourceThatAnotherProcessHoldsOpenForWritingIsAccessDenied) {
  // cmd opens the file named after "2>>" for writing, and holds it while the program runs.
  WriteFile("src.bin", "source");
  WriteFile("dst.bin", "");

  const RunResult result = Run({}, {.command_line = "src.bin dst.bin 4K 2>>src.bin"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, ErrorLine("Access denied") + FallbackLine());
  EXPECT_EQ(ReadFile("src.bin"), "source");
  EXPECT_EQ(ReadFile("dst.bin"), "");
}

// A standard stream redirected onto the destination would put the program's lines inside
// the copy. The run ends with status 1 before the destination is opened, with the error
// line on the stream that is free, if any; the destination keeps what cmd left of it.
TEST_F(WindowsTest, StandardStreamOnTheDestinationEndsTheRunAndNothingReachesTheDestination) {
  const struct {
    const char* redirection;
    std::string out;
    std::string err;
    std::string dest;  // as cmd leaves it: ">" empties it, ">>" keeps it
  } cases[] = {
      {"> dst.bin", "", ErrorLine("Access denied"), ""},
      {">> dst.bin", "", ErrorLine("Access denied"), "partial"},
      {">> dst.bin 2>&1", "", "", "partial"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirection);
    WriteFile("src.bin", "source");
    WriteFile("dst.bin", "partial");

    const RunResult result =
        Run({}, {.command_line = std::string("src.bin dst.bin 1M ") + c.redirection});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(ReadFile("dst.bin"), c.dest);
    EXPECT_EQ(ReadFile("src.bin"), "source");
  }
}

// A whole disk, a partition or a volume measures its capacity as its size, whatever was
// copied onto it: as destination it is refused by its name before it is opened. (Wine has
// no such device to open; on Windows those with other names are refused once opened.)
TEST_F(WindowsTest, DiskPartitionOrVolumeAsDestinationIsRefused) {
  WriteFile("src.bin", "source");
  for (const char* device : {R"(\\.\PhysicalDrive1)", R"(\\.\E:)",
                             R"(\\?\Volume{5d1c3b4a-0000-0000-0000-100000000000})",
                             R"(\\.\HarddiskVolume1)", R"(\\.\Harddisk0Partition1)"}) {
    SCOPED_TRACE(device);
    const RunResult result = Run({"src.bin", device, "1M"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, ErrorLine("Access denied") + FallbackLine());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1);  // src.bin alone: nothing was created
  }
}

// Standard error held on the destination is refused before anything is opened, and the
// line goes to standard output.
TEST_F(WindowsTest, StandardErrorOnTheDestinationEndsTheRunWithStatus1) {
  WriteFile("src.bin", "source");
  WriteFile("dst.bin", "");

  const RunResult result = Run({}, {.command_line = "src.bin dst.bin 4K 2>>dst.bin"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, ErrorLine("Access denied"));
  EXPECT_EQ(ReadFile("dst.bin"), "");
}

bool LocaleInstalled(const char* name) {
  const locale_t locale = newlocale(LC_ALL_MASK, name, nullptr);
  if (locale == nullptr) return false;
  freelocale(locale);
  return true;
}

// In code page 932, names whose second bytes are the byte of '\'.
TEST_F(WindowsTest, JapaneseSystemTakesNamesWithTheBackslashByteAndWritesTheStoredTexts) {
  // Wine turns the host's UTF-8 arguments into the program's UTF-16 command line, and
  // takes the system's code page, from the host's locale; without it, it could do neither.
  if (!LocaleInstalled("ja_JP.UTF-8")) {
    GTEST_SKIP() << "the locale ja_JP.UTF-8 is not installed; bash .ci/run generates it";
  }
  const RunOptions japanese{.env = {{"LC_ALL", "ja_JP.UTF-8"}}};
  // "ソ" and "表" end in the byte 5C in code page 932, the byte of '\'.
  const std::string folder = "\xE3\x82\xBD";                            // "ソ"
  const std::string source = folder + "/\xE8\xA1\xA8.bin";               // "ソ/表.bin"
  const std::string dest = "\xE3\x82\xB3\xE3\x83\x94\xE3\x83\xBC.bin";  // "コピー.bin"
  const std::string data = RandomBytes(1234567);
  std::filesystem::create_directory(Path(folder));
  WriteFile(source, data);

  const RunResult copied = Run({source, dest, "1M"}, japanese);
  EXPECT_EQ(copied.status, 0);
  EXPECT_EQ(copied.out, CompleteLine("1,234,567"));
  EXPECT_EQ(copied.err, "");
  EXPECT_EQ(ReadFile(dest), data);

  const RunResult usage = Run({}, japanese);
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.out, UsageLine());

  const RunResult refused = Run({source, folder, "1M"}, japanese);
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.out, ErrorLine("Access denied") + FallbackLine());
}

struct LookAlikeCase {
  const char* behaviour;
  const char* locale;  // LC_ALL of the run, which chooses the system's code page
  std::vector<std::string> args;
  const char* source;                // made with the data
  std::vector<std::string> decoys;   // what the ANSI look-alike names; must stay untouched
  std::string out;
  int status;
  const char* copied_to;  // must hold the data afterwards, if anything
};

// The ANSI form of the command line puts a look-alike, or "?", in place of each character
// the code page lacks: another file, another folder, or quotes that regroup the words.
// The program takes the UTF-16 form, so the file named is the file used.
TEST_F(WindowsTest, NameWithCharactersTheCodePageLacksIsUsedAsTypedNeverALookAlike) {
  const std::string cafe = "caf\xC3\xA9.bin";                         // café.bin, 932 lacks é
  const std::string yen = "a\xC2\xA5" "b.bin";                        // a¥b.bin, 932: a\b.bin
  const std::string months = "1\xE6\x9C\x88\xE3\x80\x9C" "3\xE6\x9C\x88.bin";  // 1月〜3月.bin
  const std::string slash = "a\xE2\x88\x95" "c.bin";                 // a∕c.bin, 1252: a/c.bin
  const std::string quote = "\xEF\xBC\x82";                          // ＂, 1252: "
  const char* japanese = "ja_JP.UTF-8";
  const char* western = "de_DE.UTF-8";
  const LookAlikeCase cases[] = {
      {"932: an accented letter is not its plain letter", japanese,
       {"src.bin", cafe, "4K"}, "src.bin", {"cafe.bin"}, CompleteLine("300"), 0,
       cafe.c_str()},
      {"932: the yen sign is not a folder separator", japanese, {"src.bin", yen, "4K"},
       "src.bin", {"a/b.bin"}, CompleteLine("300"), 0, yen.c_str()},
      {"932: a wave dash is not a question mark", japanese, {months, "dst.bin", "4K"},
       months.c_str(), {}, CompleteLine("300"), 0, "dst.bin"},
      {"1252: a division slash is not a folder separator", western, {"src.bin", slash, "4K"},
       "src.bin", {"a/c.bin"}, CompleteLine("300"), 0, slash.c_str()},
      {"1252: fullwidth quotes are part of the name", western,
       {quote + "x" + quote + ".bin", "dst.bin", "4K"}, "\xEF\xBC\x82x\xEF\xBC\x82.bin",
       {"x.bin"}, CompleteLine("300"), 0, "dst.bin"},
      {"1252: fullwidth quotes do not regroup the words", western,
       {"a" + quote + "b", "c" + quote + "d", "e", "4K"}, "src.bin", {"ab cd"}, UsageLine(), 1,
       nullptr},
      {"1252: a wave dash is not a question mark", western, {months, "dst.bin", "4K"},
       months.c_str(), {}, CompleteLine("300"), 0, "dst.bin"},
      // "４Ｋ" (fullwidth): the size is ASCII or refused, whatever the code page.
      {"1252: fullwidth digits and suffix are not ASCII", western,
       {"src.bin", "dst.bin", "\xEF\xBC\x94\xEF\xBC\xAB"}, "src.bin", {}, BadSizeLine(), 1,
       nullptr},
  };
  const std::string data = RandomBytes(300);
  for (const LookAlikeCase& c : cases) {
    SCOPED_TRACE(c.behaviour);
    if (!LocaleInstalled(c.locale)) {
      GTEST_SKIP() << "the locale " << c.locale << " is not installed; bash .ci/run generates it";
    }
    std::filesystem::create_directory(Path("a"));
    WriteFile(c.source, data);
    for (const std::string& decoy : c.decoys) WriteFile(decoy, "decoy " + decoy);

    const RunResult result = Run(c.args, {.env = {{"LC_ALL", c.locale}}});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    if (c.copied_to != nullptr) {
      EXPECT_EQ(ReadFile(c.copied_to), data);
    }
    for (const std::string& decoy : c.decoys) EXPECT_EQ(ReadFile(decoy), "decoy " + decoy);
    if (c.copied_to == nullptr) {
      EXPECT_FALSE(Exists("dst.bin"));
      EXPECT_FALSE(Exists("e"));
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      std::filesystem::remove_all(entry.path());
    }
  }
}

struct SeparatorCase {
  const char* behaviour;
  std::map<std::string, std::string> env;
  std::string user_separator;  // set in the user's regional settings, if any (UTF-8)
  std::string count;           // in code page 932
};

// The separator is asked for in the system's ANSI code page, the page of the line it
// goes into, not in the page of the user's own locale.
TEST_F(WindowsTest, SeparatorOfAnotherUserLocaleComesInTheSystemsCodePage) {
  for (const char* needed : {"ja_JP.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8"}) {
    if (!LocaleInstalled(needed)) {
      GTEST_SKIP() << "the locale " << needed << " is not installed; bash .ci/run generates it";
    }
  }
  const SeparatorCase cases[] = {
      // Code page 932 has no no-break space: Wine's conversion gives its default character,
      // where the page of the French locale would have given the lone byte A0.
      {"a French user on a Japanese system",
       {{"LC_ALL", ""}, {"LC_CTYPE", "ja_JP.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, "",
       "1?234?567"},
      // U+2019 is 81 66 in code page 932, 92 in the German locale's 1252.
      {"a German user's own separator on a Japanese system",
       {{"LC_ALL", ""}, {"LC_CTYPE", "ja_JP.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}},
       "\xE2\x80\x99", "1\x81\x66" "234\x81\x66" "567"},
  };
  const std::string data = RandomBytes(1234567);
  WriteFile("src.bin", data);
  for (const SeparatorCase& c : cases) {
    SCOPED_TRACE(c.behaviour);
    if (!c.user_separator.empty()) {
      ASSERT_EQ(RunWineProgram({"reg", "add", R"(HKCU\Control Panel\International)", "/v",
                                "sThousand", "/t", "REG_SZ", "/d", c.user_separator, "/f"},
                               c.env),
                0);
    }
    std::filesystem::remove(Path("dst.bin"));

    const RunResult result = Run({"src.bin", "dst.bin", "1M"}, {.env = c.env});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, CompleteLine(c.count));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile("dst.bin"), data);
  }
}

}  // namespace
}  // namespace tolvane::e2e
