// The program as a person at a terminal sees it: standard error on a pseudo-terminal. The
// copy is shown moving and is gone before the verdict, a read that does not return is
// shown waiting, a failure is told in plain words, and none of it reaches standard output,
// the status or a redirected standard error. A terminal that goes away changes nothing.

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/rigs/failing_drive.h"
#include "e2e/runner/harness.h"

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

// The lines a terminal shows after `bytes`, without their trailing blanks and without the
// blank lines at the end: a carriage return takes the cursor back, a line feed down, and
// of the control sequences (which Wine's console adds) only "erase to the line's end"
// changes what shows.
std::vector<std::string> ScreenOf(const std::string& bytes) {
  std::vector<std::string> lines(1);
  std::size_t row = 0;
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    if (byte == '\r') {
      column = 0;
    } else if (byte == '\n') {
      if (++row == lines.size()) lines.emplace_back();
    } else if (byte == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && !(bytes[end] >= '@' && bytes[end] <= '~')) ++end;
      if (end < bytes.size() && bytes[end] == 'K' && column < lines[row].size()) {
        lines[row].resize(column);
      }
      i = end;
    } else {
      std::string& line = lines[row];
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = byte;
    }
  }
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The lines of the screen as one text: a console may wrap a long line.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

// The system's words for a failure: the Linux build's come from strerror in the C locale,
// the Windows build's from Wine's FormatMessageW.
std::string SystemText(const char* on_linux, const char* under_wine) {
  return TestingWindowsBuild() ? under_wine : on_linux;
}

RunOptions OnTerminal(const char* type = "xterm") {
  RunOptions options;
  options.stderr_on_terminal = true;
  options.env["TERM"] = type;
  options.time_limit = 120s;
  return options;
}

// --- Without a drive that misbehaves ---------------------------------------------------

struct Reader {
  const char* name;
  bool terminal;
  const char* type;
  bool shown;  // whether the plain words reach it
};

class PlainWordsTest : public E2eTest, public ::testing::WithParamInterface<Reader> {};

TEST_P(PlainWordsTest, FollowAFailureOnAPersonsTerminalOnlyAndChangeNothingElse) {
  WriteFile("src", RandomBytes(10000));
  ASSERT_EQ(mkdir(Path("adir").c_str(), 0777), 0);
  RunOptions options = GetParam().terminal ? OnTerminal(GetParam().type) : RunOptions{};

  const RunResult run = Run({"src", "adir", "4K"}, options);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ErrorLine("Access denied") + FallbackLine());
  if (!GetParam().shown) {
    EXPECT_EQ(run.err, "");
    return;
  }
  EXPECT_EQ(Joined(ScreenOf(run.err)), "Opening the destination \"adir\" failed: " +
                                           SystemText("Is a directory", "Access denied."))
      << run.err;
}

// The name as the user typed it, whatever the characters: on Windows through the console's
// wide-character call.
using PlainWordsNameTest = E2eTest;

TEST_F(PlainWordsNameTest, ANameOutsideAsciiShowsAsItIs) {
  if (!LocaleInstalled("ja_JP.UTF-8")) {
    GTEST_SKIP() << "the locale ja_JP.UTF-8 is not installed; bash .ci/run generates it with "
                 << "localedef";
  }
  const std::string name = "caf\xc3\xa9 \xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80";  // café フォルダ
  WriteFile("src", RandomBytes(10000));
  ASSERT_EQ(mkdir(Path(name).c_str(), 0777), 0);
  RunOptions options = OnTerminal();
  options.env["LC_ALL"] = "ja_JP.UTF-8";

  const RunResult run = Run({"src", name, "4K"}, options);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ErrorLine("Access denied") + FallbackLine());
  const std::string words = Joined(ScreenOf(run.err));
  // コピー先 "<name>" のオープンに失敗しました:
  const std::string told = "\xe3\x82\xb3\xe3\x83\x94\xe3\x83\xbc\xe5\x85\x88 \"" + name +
                           "\" \xe3\x81\xae\xe3\x82\xaa\xe3\x83\xbc\xe3\x83\x97\xe3\x83\xb3"
                           "\xe3\x81\xab\xe5\xa4\xb1\xe6\x95\x97\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97"
                           "\xe3\x81\x9f: ";
  EXPECT_EQ(words.substr(0, told.size()), told) << run.err;
  EXPECT_GT(words.size(), told.size()) << "no words of the system's";
}

// Each failure a person can act on, told as what it is and what to do next, in English
// and in Japanese; the system's own words after the colon are its own.
struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* english;  // the first line, up to the system's words if any
  const char* english_advice;
  const char* japanese;
  const char* japanese_advice;
};

const FailureCase kFailureCases[] = {
    {"SameFileAsBothArguments", {"src", "src", "4K"}, 0,
     "The source and the destination are the same file, \"src\": name another destination.", "",
     "コピー元とコピー先が同じファイル \"src\" です。別のコピー先を指定してください。", ""},
    {"MissingFolder", {"src", "nofolder/dst", "4K"}, 0,
     "Opening the destination \"nofolder/dst\" failed: ",
     "The destination's folder does not exist: create it, or name another destination.",
     "コピー先 \"nofolder/dst\" のオープンに失敗しました: ",
     "コピー先のフォルダーがありません。フォルダーを作成するか、別のコピー先を指定してください。"},
    {"NoSource", {"missing", "dst", "4K"}, 1, "The source \"missing\" cannot be opened: ", "",
     "コピー元 \"missing\" を開けません: ", ""},
    {"SourceIsAFolder", {"afolder", "dst", "4K"}, 1,
     "The source \"afolder\" is a folder: name a file to copy.", "",
     "コピー元 \"afolder\" はフォルダーです。コピーするファイルを指定してください。", ""},
};

class FailureWordsTest : public E2eTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureWordsTest, SayWhatHappenedAndWhatToDoInTheReadersLanguage) {
  const FailureCase& c = GetParam();
  WriteFile("src", "source");
  ASSERT_EQ(mkdir(Path("afolder").c_str(), 0777), 0);
  for (const bool japanese : {false, true}) {
    SCOPED_TRACE(japanese ? "Japanese" : "English");
    RunOptions options = OnTerminal();
    if (japanese) {
      if (!LocaleInstalled("ja_JP.UTF-8")) {
        ADD_FAILURE() << "the locale ja_JP.UTF-8 is not installed; bash .ci/run generates it";
        continue;
      }
      options.env["LC_ALL"] = "ja_JP.UTF-8";
    }
    const RunResult run = Run(c.args, options);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(ReadFile("src"), "source");
    // Joined: Wine's console wraps its lines at its own width.
    const std::string screen = Joined(ScreenOf(run.err));
    const std::string what = japanese ? c.japanese : c.english;
    const std::string advice = japanese ? c.japanese_advice : c.english_advice;
    EXPECT_EQ(screen.substr(0, what.size()), what) << run.err;
    if (what.back() != ' ') {
      EXPECT_EQ(screen, what + advice);
    } else {
      // The system's words, then the advice.
      EXPECT_GT(screen.size(), what.size() + advice.size()) << "no system's words";
      EXPECT_EQ(screen.substr(screen.size() - advice.size()), advice) << run.err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, FailureWordsTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's own lines, on a terminal, in the terminal's character set; redirected,
// the Shift_JIS bytes as ever, terminal or not on standard error.
using TerminalLinesTest = E2eTest;

TEST_F(TerminalLinesTest, VerdictAndUsageShowInTheTerminalsCharacterSetAndStayShiftJisElsewhere) {
  WriteFile("src", std::string(100, 'x'));
  WriteFile("larger", std::string(200, 'y'));
  ASSERT_EQ(mkdir(Path("afolder").c_str(), 0777), 0);
  for (const char* locale : {"C.UTF-8", "ja_JP.UTF-8"}) {
    SCOPED_TRACE(locale);
    if (!LocaleInstalled(locale)) {
      ADD_FAILURE() << "the locale " << locale << " is not installed; bash .ci/run generates it";
      continue;
    }
    RunOptions options = OnTerminal();
    options.stdout_on_terminal = true;
    options.env["LC_ALL"] = locale;

    RunResult run = Run({"src", std::string("dst-") + locale, "4K"}, options);
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> screen = ScreenOf(run.err);
    ASSERT_EQ(screen.size(), 2u) << run.err;
    EXPECT_EQ(screen[0], "完了 (100バイト増加)");
    // Then the summary, in the reader's language.
    EXPECT_EQ(screen[1].rfind(std::string(locale) == "C.UTF-8" ? "Added 100 B (100 bytes) in "
                                                                 : "0.",
                              0),
              0u)
        << screen[1];

    run = Run({}, options);
    EXPECT_EQ(Joined(ScreenOf(run.err)),
              "使用方法: Tolvane  コピー元ファイル  コピー先ファイル  "
              "バッファーバイト数 (K・M付加可・最大1024M)")
        << run.err;

    // The error line, the fallback line, and the incomplete verdict (a larger destination).
    run = Run({"src", "afolder", "4K"}, options);
    const std::string refused = Joined(ScreenOf(run.err));
    const std::string error_line = "エラー: Access denied";
    EXPECT_EQ(refused.substr(0, error_line.size()), error_line) << run.err;
    EXPECT_NE(refused.find("ドライブが切断されたため増加バイト数の確認に失敗しました"),
              std::string::npos)
        << run.err;
    run = Run({"src", "larger", "4K"}, options);
    EXPECT_EQ(ScreenOf(run.err).at(0), "未完了 (0バイト増加)") << run.err;
  }
  RunOptions options = OnTerminal();
  options.env["LC_ALL"] = "C.UTF-8";
  const RunResult run = Run({"src", "dst-redirected", "4K"}, options);
  EXPECT_EQ(run.out, CompleteLine("100"));
  const std::vector<std::string> screen = ScreenOf(run.err);  // the summary alone
  ASSERT_EQ(screen.size(), 1u) << run.err;
  EXPECT_EQ(screen[0].rfind("Added 100 B (100 bytes) in ", 0), 0u) << screen[0];
}

INSTANTIATE_TEST_SUITE_P(
    Readers, PlainWordsTest,
    ::testing::Values(Reader{"Terminal", true, "xterm", true},
                      Reader{"DumbTerminal", true, "dumb", false},
                      Reader{"RedirectedStandardError", false, "", false}),
    [](const ::testing::TestParamInfo<Reader>& info) { return info.param.name; });

// --- From a drive that misbehaves ------------------------------------------------------

constexpr int kSourceSize = 1 << 20;

class TerminalDriveTest : public E2eTest {
 protected:
  void SetUp() override {
    WriteFile("backing", source_);
    const std::string why = drive_.Mount(Path("backing"), Path("control"), Path("drive"));
    if (!why.empty()) GTEST_SKIP() << why;
  }

  // Reads what the run writes on the terminal until it shows the copy; gives what it read.
  static void AwaitTheCopyShown(StartedRun& run, std::string* shown) {
    char buffer[4096];
    while (shown->find(" / ") == std::string::npos) {
      const ssize_t n = read(run.err_fd, buffer, sizeof buffer);
      ASSERT_GT(n, 0) << "the run ended before it showed the copy: " << *shown;
      shown->append(buffer, static_cast<std::size_t>(n));
    }
  }

  const std::string source_ = RandomBytes(kSourceSize, 23);
  FailingDrive drive_;
};

TEST_F(TerminalDriveTest, TheCopyIsShownMovingAndIsGoneBeforeTheVerdict) {
  drive_.SetControl("slow_ms 150\n");  // 16 blocks: more than two seconds

  const RunResult run = Run({drive_.SourcePath(), "copy", "64K"}, OnTerminal());

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, CompleteLine("1048576"));
  EXPECT_EQ(ReadFile("copy"), source_);
  EXPECT_NE(run.err.find(" / 1.0 MiB  "), std::string::npos) << run.err;
  // Nothing of the status line is left: the summary alone.
  const std::vector<std::string> screen = ScreenOf(run.err);
  ASSERT_EQ(screen.size(), 1u) << run.err;
  EXPECT_EQ(screen[0].rfind("Added 1.0 MiB (1048576 bytes) in ", 0), 0u) << screen[0];
}

TEST_F(TerminalDriveTest, AReadThatDoesNotReturnIsShownWaitingForTheSource) {
  drive_.SetControl("size 65536\nslow_ms 4500\n");  // one block, one long read

  const RunResult run = Run({drive_.SourcePath(), "copy", "64K"}, OnTerminal());

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, CompleteLine("65536"));
  EXPECT_NE(run.err.find("waiting "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" s for the source (reading)"), std::string::npos) << run.err;
  const std::vector<std::string> screen = ScreenOf(run.err);
  ASSERT_EQ(screen.size(), 1u) << run.err;
  EXPECT_EQ(screen[0].rfind("Added 64.0 KiB (65536 bytes) in ", 0), 0u) << screen[0];
}

// The status line's words in the reader's language, a Japanese character two columns wide.
TEST_F(TerminalDriveTest, AJapaneseReaderSeesTheWaitInJapanese) {
  if (!LocaleInstalled("ja_JP.UTF-8")) {
    GTEST_SKIP() << "the locale ja_JP.UTF-8 is not installed; bash .ci/run generates it";
  }
  drive_.SetControl("size 65536\nslow_ms 3500\n");
  RunOptions options = OnTerminal();
  options.env["LC_ALL"] = "ja_JP.UTF-8";

  const RunResult run = Run({drive_.SourcePath(), "copy", "64K"}, options);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, CompleteLine("65,536"));
  // コピー元の読み込みを待っています
  EXPECT_NE(run.err.find("\xe3\x82\xb3\xe3\x83\x94\xe3\x83\xbc\xe5\x85\x83\xe3\x81\xae"
                         "\xe8\xaa\xad\xe3\x81\xbf\xe8\xbe\xbc\xe3\x81\xbf\xe3\x82\x92"
                         "\xe5\xbe\x85\xe3\x81\xa3\xe3\x81\xa6\xe3\x81\x84\xe3\x81\xbe\xe3\x81\x99"),
            std::string::npos)
      << run.err;
}

TEST_F(TerminalDriveTest, AFailedReadIsToldWithTheSourcesNameAndThePosition) {
  drive_.SetControl("fail_from 333000\n");  // inside the sixth block

  const RunResult run = Run({drive_.SourcePath(), "copy", "64K"}, OnTerminal());

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ErrorLine(SystemText("Unknown Run-Time error : 1117",  // EIO
                                           "Unknown Run-Time error : 152")) +
                         IncompleteLine("327680"));
  // What failed, what to do, then what this run added and where it stopped.
  const std::string screen = Joined(ScreenOf(run.err));
  const std::string told =
      "Reading the source \"" + drive_.SourcePath() + "\" at byte 327680 failed: " +
      SystemText("Input/output error", "Not ready.") +
      SystemText("The source could not be read there. If its drive is still attached, this is "
                 "a bad sector, where every run will stop again: see \"Bad sectors\" in the "
                 "README. Otherwise reconnect the drive and run the same command again.",
                 "Reconnect the drive or the share, then run the same command again: the copy "
                 "goes on where it stopped.") +
      "Added 320.0 KiB (327680 bytes) in ";
  EXPECT_EQ(screen.substr(0, told.size()), told) << run.err;
  // Without its blanks: a console that wraps the line at a blank drops that blank.
  std::string words = screen;
  std::erase(words, ' ');
  EXPECT_TRUE(words.ends_with("Stoppedatbyte327680of1048576.")) << run.err;
}

TEST_F(TerminalDriveTest, ATerminalThatGoesAwayChangesNothing) {
  drive_.SetControl("slow_ms 100\n");
  StartedRun run = Start({drive_.SourcePath(), "copy", "64K"}, OnTerminal());
  // The terminal is closed once it shows the copy.
  std::string shown;
  ASSERT_NO_FATAL_FAILURE(AwaitTheCopyShown(run, &shown));
  close(run.err_fd);
  run.err_fd = -1;

  const RunResult result = Finish(run);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, CompleteLine("1048576"));
  EXPECT_EQ(ReadFile("copy"), source_);
}

// Ctrl+C during a copy ends the program as it always did (killed by SIGINT, nothing more
// written), and leaves the cursor at the start of an empty line: the status line erased.
using LinuxInterruptedTerminalTest = TerminalDriveTest;

TEST_F(LinuxInterruptedTerminalTest, CtrlCLeavesTheCursorAtTheStartOfAnEmptyLine) {
  drive_.SetControl("slow_ms 150\n");
  StartedRun run = Start({drive_.SourcePath(), "copy", "64K"}, OnTerminal());
  std::string shown;
  ASSERT_NO_FATAL_FAILURE(AwaitTheCopyShown(run, &shown));
  ASSERT_EQ(kill(run.pid, SIGINT), 0);

  RunResult result = Finish(run);
  result.err = shown + result.err;

  EXPECT_EQ(result.status, 128 + SIGINT);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(ScreenOf(result.err), std::vector<std::string>{}) << result.err;
  EXPECT_EQ(result.err.back(), '\r') << result.err;
}

// A window narrowed during the copy: the status line is redrawn and erased with spaces that
// stop short of the new edge, so that none wraps onto a row of its own. (The window is
// narrowed right after a redraw: the next comes half a second later.) Linux: Wine's
// console keeps a screen of its own, whose width the pseudo-terminal's does not change.
using LinuxNarrowedWindowTest = TerminalDriveTest;

TEST_F(LinuxNarrowedWindowTest, ANarrowedWindowKeepsNoWrappedStatusLine) {
  drive_.SetControl("slow_ms 150\n");
  StartedRun run = Start({drive_.SourcePath(), "copy", "64K"}, OnTerminal());
  std::string shown;
  ASSERT_NO_FATAL_FAILURE(AwaitTheCopyShown(run, &shown));
  const winsize narrow{24, 30, 0, 0};
  ASSERT_EQ(ioctl(run.err_fd, TIOCSWINSZ, &narrow), 0);

  const RunResult result = Finish(run);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, CompleteLine("1048576"));
  ASSERT_NE(result.err.find('\r'), std::string::npos) << "nothing drawn after the narrowing";
  // The status lines, before the summary, which is a line of its own that may wrap.
  const std::string status = result.err.substr(0, result.err.find("Added "));
  std::size_t start = 0;
  for (std::size_t end; (end = status.find_first_of("\r\n", start)) != std::string::npos;
       start = end + 1) {
    EXPECT_LT(end - start, 30u) << "a row beyond the window's edge: " << result.err;
  }
}

// A terminal whose output is stopped (Ctrl+S; an ssh link that hangs, once the terminal's
// buffer is full) holds up nothing: the copy, its verdict on standard output and the
// program's end come as with nobody at the terminal. Linux: under Wine the console is a
// program of its own, which the stopped terminal holds up with it.
using LinuxStoppedTerminalTest = TerminalDriveTest;

TEST_F(LinuxStoppedTerminalTest, TheCopyTheVerdictAndTheEndComeWhateverTheTerminalDoes) {
  drive_.SetControl("slow_ms 150\n");  // more than two seconds: the status is drawn
  RunOptions options = OnTerminal();
  options.stdout_path = "verdict.txt";
  options.time_limit = 30s;
  StartedRun run = Start({drive_.SourcePath(), "copy", "64K"}, options);
  // Ctrl+S at the terminal: its output stops at once, and is never started again.
  ASSERT_EQ(write(run.err_fd, "\x13", 1), 1);

  const RunResult result = Finish(run);

  EXPECT_EQ(result.status, 0) << "held up by the terminal (killed after 30 s)";
  EXPECT_EQ(ReadFile("verdict.txt"), CompleteLine("1048576"));
  EXPECT_EQ(ReadFile("copy"), source_);
}

}  // namespace
}  // namespace tolvane::e2e
