#include "rt/terminal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rt/console_stream.h"
#include "rt/io_result.h"
#include "rt/runtime.h"
#include "rt/termination.h"
#include "support/fake_platform.h"

namespace tolvane {
namespace {

constexpr Handle kErr = FakePlatform::kStdErr;
constexpr Handle kOut = FakePlatform::kStdOut;

struct OpenCase {
  const char* name;
  bool console;
  std::optional<std::string> term;  // nullopt: TERM not set
  bool open;
};

const OpenCase kOpenCases[] = {
    {"TerminalWithAType", true, "xterm-256color", true},
    {"TerminalWithoutType", true, std::nullopt, true},
    {"DumbTerminal", true, "dumb", false},
    {"RedirectedToAFile", false, "xterm", false},
};

class TerminalOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(TerminalOpenTest, OnlyAPersonsTerminalIsWrittenTo) {
  const OpenCase& c = GetParam();
  FakePlatform fake;
  if (c.console) fake.consoles.insert(kErr);
  if (c.term) fake.environment["TERM"] = *c.term;
  Terminal terminal;
  terminal.Open(fake, kErr);
  EXPECT_EQ(terminal.IsOpen(), c.open);
  terminal.ShowStatus("50%", true);
  terminal.WriteLine("words");
  terminal.Close();
  EXPECT_EQ(fake.console_text[kErr], c.open ? "\r50%\r   \rwords\r\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, TerminalOpenTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest() {
    fake_.consoles.insert(kErr);
    terminal_.Open(fake_, kErr);
  }
  std::string& Screen() { return fake_.console_text[kErr]; }

  FakePlatform fake_;
  Terminal terminal_;
};

TEST_F(TerminalTest, AShorterStatusCoversWhatTheLongerLeftAndTheSameOneIsNotRedrawn) {
  terminal_.ShowStatus("10% 1.00 MiB/s", true);
  terminal_.ShowStatus("11% 9 KiB/s", true);
  terminal_.ShowStatus("11% 9 KiB/s", true);
  EXPECT_EQ(Screen(), "\r10% 1.00 MiB/s\r11% 9 KiB/s   \r11% 9 KiB/s");
  terminal_.ShowStatus("", false);
  EXPECT_EQ(Screen(), "\r10% 1.00 MiB/s\r11% 9 KiB/s   \r11% 9 KiB/s\r           \r");
}

TEST_F(TerminalTest, TheStatusIsErasedBeforeTheProgramWritesAndTheCopyIsNotShownAfter) {
  terminal_.ShowStatus("25%", true);
  EXPECT_FALSE(terminal_.ProgramHasSpoken());
  terminal_.WithStatusCleared([&] { Screen() += "<line>"; });
  EXPECT_TRUE(terminal_.ProgramHasSpoken());
  terminal_.ShowStatus("26%", true);  // the copy's figures: past
  terminal_.ShowStatus("waiting 3 s for the destination (writing through)", false);
  EXPECT_EQ(Screen(), "\r25%\r   \r<line>\rwaiting 3 s for the destination (writing through)");
}

TEST_F(TerminalTest, ALineOfItsOwnComesOnALineOfItsOwn) {
  terminal_.ShowStatus("25%", true);
  terminal_.WriteLine("Reading the source \"s\" at byte 0 failed: gone");
  EXPECT_EQ(Screen(), "\r25%\r   \rReading the source \"s\" at byte 0 failed: gone\r\n");
}

TEST_F(TerminalTest, TheStatusStaysShortOfTheWindowsEdge) {
  fake_.console_columns = 40;
  EXPECT_EQ(terminal_.StatusWidth(), 39u);
  fake_.console_columns = 0;  // the window's width is not known
  EXPECT_EQ(terminal_.StatusWidth(), 79u);
  fake_.console_columns = 1000;
  EXPECT_EQ(terminal_.StatusWidth(), Terminal::kLongestStatus);
}

// A window narrowed during the copy: the spaces that cover the longer line stop short of the
// new edge, so that nothing wraps onto a row of its own.
TEST_F(TerminalTest, ANarrowedWindowGetsNoSpacesBeyondItsEdge) {
  terminal_.ShowStatus("10% 1.00 MiB/s  12 s left", true);
  fake_.console_columns = 10;
  terminal_.ShowStatus("11% 1 MiB", true);
  terminal_.Close();
  EXPECT_EQ(Screen(), "\r10% 1.00 MiB/s  12 s left\r11% 1 MiB\r         \r");
}

// Ctrl+C finds what to erase: the status line as it shows, nothing once it is gone.
TEST_F(TerminalTest, AnInterruptionErasesTheStatusLineThatShows) {
  terminal_.ShowStatus("25%", true);
  EXPECT_EQ(fake_.erased_on_interrupt, 3u);
  terminal_.WriteLine("words");
  EXPECT_EQ(fake_.erased_on_interrupt, 0u);
}

TEST_F(TerminalTest, ATerminalThatWentAwayIsWrittenNoMore) {
  terminal_.ShowStatus("25%", true);
  fake_.console_text_error = 5;
  terminal_.ShowStatus("26%", true);
  fake_.console_text_error = 0;
  terminal_.ShowStatus("27%", true);
  terminal_.WriteLine("words");
  terminal_.Close();
  EXPECT_EQ(Screen(), "\r25%");
}

// A terminal that takes no output (Ctrl+S, a frozen console) holds nothing up: what it
// cannot take is dropped, the status it still shows is the one erased once it takes output
// again, and the program waits for the screen once, within its bound, then no more.
TEST_F(TerminalTest, ATerminalThatTakesNoOutputDropsWhatItCannotTakeAndIsAwaitedOnce) {
  terminal_.ShowStatus("25%", true);
  fake_.console_stuck = true;
  terminal_.ShowStatus("26%", true);
  terminal_.WithStatusCleared([&] { Screen() += "<verdict>"; });
  terminal_.WriteLine("words");
  fake_.console_stuck = false;
  terminal_.Close();
  EXPECT_EQ(fake_.console_waits, std::vector<std::uint32_t>{Terminal::kWaitForTheScreenMilliseconds});
  // The status that still shows is erased once the terminal takes output again.
  EXPECT_EQ(Screen(), "\r25%<verdict>\r   \r");
}

TEST_F(TerminalTest, TheTickerRunsOnlyForAPersonsTerminalAndStopsAtTheClose) {
  int ticks = 0;
  terminal_.StartTicker(500, [](void* count) { ++*static_cast<int*>(count); }, &ticks);
  ASSERT_TRUE(fake_.ticker_running);
  fake_.RunTick();
  EXPECT_EQ(ticks, 1);
  terminal_.Close();
  EXPECT_FALSE(fake_.ticker_running);

  FakePlatform redirected;
  Terminal file;
  file.Open(redirected, kErr);
  file.StartTicker(500, [](void*) {}, nullptr);
  EXPECT_FALSE(redirected.ticker_running);
}

// The program's own lines, on standard output or standard error, through the console
// streams: the status line is gone before each, and nothing about the terminal reaches
// them or their outcome.
TEST(TerminalAndTheProgramsLinesTest, EveryLineOfTheProgramFindsTheStatusErased) {
  FakePlatform fake;
  fake.consoles.insert(kErr);
  Runtime rt(fake);
  StartRuntime(rt);
  rt.terminal.ShowStatus("25%", true);
  WriteBytes(rt, rt.OutStream, "out");
  EndLine(rt, rt.OutStream);
  rt.terminal.ShowStatus("waiting 2 s for the source (reading)", false);
  WriteBytes(rt, rt.ErrStream, "err");
  EndLine(rt, rt.ErrStream);
  EXPECT_EQ(rt.LastIoError, 0);
  const std::vector<std::string> expected = {
      "console 2 \r25%",
      "console 2 \r   \r",
      "file 1 out\r\n",
      "console 2 \rwaiting 2 s for the source (reading)",
      "console 2 \r" + std::string(36, ' ') + "\r",
      "file 2 err\r\n",
  };
  EXPECT_EQ(fake.console_order, expected);
  EXPECT_EQ(fake.console[kOut], "out\r\n");
  EXPECT_EQ(fake.console[kErr], "err\r\n");
}

}  // namespace
}  // namespace tolvane
