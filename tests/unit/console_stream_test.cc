#include "rt/console_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/argument_messages.h"
#include "rt/code_page.h"
#include "rt/io_result.h"
#include "rt/os_error.h"
#include "rt/runtime.h"
#include "support/fake_run_test.h"
#include "support/host_system.h"

namespace tolvane {
namespace {

using Call = FakePlatform::Call;
using Writes = std::vector<std::int32_t>;

constexpr Handle kOut = FakePlatform::kStdOut;

// "エラー" in Shift_JIS and in UTF-8.
const std::string kErrorWordSjis = "\x83\x47\x83\x89\x81\x5b";
const std::string kErrorWordUtf8 = "\xe3\x82\xa8\xe3\x83\xa9\xe3\x83\xbc";

// The stream's code page is read at start-up, so a test starts with the pages it needs.
class ConsoleStreamTest : public FakeRunTest {
 protected:
  ConsoleStreamTest() : FakeRunTest(false) {}

  // One line of run-time text pieces, each checked, by the calling protocol.
  void WriteLine(const std::vector<RunTimeText>& pieces) {
    for (const RunTimeText& piece : pieces) {
      WriteText(rt_, Out(), piece);
      CheckIo(rt_);
    }
    EndLine(rt_, Out());
    CheckIo(rt_);
  }

  ConsoleStream& Out() { return rt_.OutStream; }
  const std::string& Written() { return fake_.console[kOut]; }
  const Writes& WriteSizes() { return fake_.console_writes[kOut]; }
};

TEST_F(ConsoleStreamTest, UsageLineGoesOutAsOneWriteOfBothPiecesAndTheLineEnd) {
  Start();
  ASSERT_EQ(kUsageHead.Bytes().size(), 55u);
  ASSERT_EQ(kUsageTail.Bytes().size(), 42u);
  WriteStored(rt_, Out(), kUsageHead);
  CheckIo(rt_);
  WriteStored(rt_, Out(), kUsageTail);
  CheckIo(rt_);
  EXPECT_EQ(fake_.CountCalls(Call::kWriteFile), 0);  // nothing between the pieces
  EndLine(rt_, Out());
  CheckIo(rt_);
  EXPECT_EQ(WriteSizes(), Writes{55 + 42 + 2});
  EXPECT_EQ(Written(), std::string(kUsageHead.Bytes()) + std::string(kUsageTail.Bytes()) + "\r\n");
}

TEST_F(ConsoleStreamTest, LineGoesOutWholeUpTo256BytesAndIn256BytePartsBeyond) {
  struct Row {
    std::size_t text_bytes;  // the line is these and CR LF
    Writes writes;
  };
  const Row rows[] = {
      {0, {2}},
      {254, {256}},
      {255, {256, 1}},
      {256, {256, 2}},  // a piece that fills the buffer waits for the next flush
      {600, {256, 256, 90}},
  };
  for (const Row& row : rows) {
    FakeRun run;
    auto& [fake, rt] = run;
    const std::string text(row.text_bytes, 'x');
    WriteText(rt, rt.OutStream, {text, 0});
    EndLine(rt, rt.OutStream);
    EXPECT_EQ(rt.LastIoError, 0);
    EXPECT_EQ(fake.console_writes[kOut], row.writes) << row.text_bytes;
    EXPECT_EQ(fake.console[kOut], text + "\r\n") << row.text_bytes;
  }
}

TEST_F(ConsoleStreamTest, FailedWriteLeaves101NeverThePlatformCodeAndDropsItsBytes) {
  Start();
  fake_.Fail(Call::kWriteFile, 1, kErrorAccessDenied, false, kOut);
  WriteText(rt_, Out(), {"line", 0});
  EndLine(rt_, Out());
  EXPECT_EQ(rt_.LastIoError, kCodeDiskFull);
  EXPECT_EQ(TextOfRaised([&] { CheckIo(rt_); }), (FailureText{"EInOutError", "Disk Full"}));
  // The bytes are not retried: the next line goes out alone.
  WriteLine({{"next", 0}});
  EXPECT_EQ(Written(), "next\r\n");
}

TEST_F(ConsoleStreamTest, FailureInsideALongPieceStopsTheLineAndItsRestLeadsTheNextLine) {
  Start();
  fake_.Fail(Call::kWriteFile, 1, kErrorAccessDenied, false, kOut);
  const std::string first(300, 'a');
  EXPECT_EQ(TextOfRaised([&] { WriteLine({{first, 0}, {"never", 0}}); }),
            (FailureText{"EInOutError", "Disk Full"}));
  EXPECT_EQ(fake_.CountCalls(Call::kWriteFile), 1);
  EXPECT_EQ(Written(), "");
  // The 44 bytes after the failed part were kept and go out in front of the next line.
  WriteLine({{"ok", 0}});
  EXPECT_EQ(WriteSizes(), Writes{44 + 4});
  EXPECT_EQ(Written(), std::string(44, 'a') + "ok\r\n");
}

TEST_F(ConsoleStreamTest, FailedFlushDoesNotStopTheRestOfAPieceFromBeingFlushed) {
  Start();
  fake_.Fail(Call::kWriteFile, 1, kErrorAccessDenied, false, kOut);
  const std::string piece = std::string(256, 'a') + std::string(256, 'b') + "cc";
  WriteText(rt_, Out(), {piece, 0});
  EXPECT_EQ(fake_.CountCalls(Call::kWriteFile), 2);
  EXPECT_EQ(Written(), std::string(256, 'b'));
  EXPECT_EQ(Out().fill, 2);
  EXPECT_EQ(rt_.LastIoError, kCodeDiskFull);
}

TEST_F(ConsoleStreamTest, ShortCountIsCompleteOnlyOnAConsoleThatCountsCharacters) {
  struct Row {
    bool console;
    std::uint16_t page_at_write;
    std::uint16_t code;
  };
  const Row rows[] = {
      {true, 65001, 0},   {true, 65000, 0},   {true, 1200, 0},    {true, 1201, 0},
      {true, 12000, 0},   {true, 12001, 0},   {true, 932, kCodeDiskFull},
      {true, 1252, kCodeDiskFull},            {false, 65001, kCodeDiskFull},
  };
  for (const Row& row : rows) {
    FakeRun run;  // console page 932 at start-up: the rule asks for the page again
    auto& [fake, rt] = run;
    fake.console_cp = row.page_at_write;
    if (row.console) fake.consoles.insert(kOut);
    fake.ShortWrite(kOut, 1, 3);
    WriteText(rt, rt.OutStream, {"abcdef", 0});
    EndLine(rt, rt.OutStream);
    EXPECT_EQ(rt.LastIoError, row.code) << row.console << " " << row.page_at_write;
    EXPECT_EQ(fake.console_writes[kOut], Writes{8});
  }
}

TEST_F(ConsoleStreamTest, RunTimeTextIsConvertedToTheConsolePageAndStoredPiecesNeverAre) {
  struct Row {
    std::uint16_t system_page;
    std::uint16_t console_page;
    std::string_view text;
    std::uint16_t text_page;
    std::string_view written;
    std::string_view written_on_windows = {};  // when Windows writes otherwise
  };
  const Row rows[] = {
      {932, 65001, kErrorWordSjis, 0, kErrorWordUtf8},
      {932, 65001, kErrorWordSjis, 932, kErrorWordUtf8},
      {65001, 932, kErrorWordUtf8, 0, kErrorWordSjis},
      {932, 932, kErrorWordSjis, 0, kErrorWordSjis},
      // The text's own page wins over the system page; the same page means no conversion.
      {932, 65001, kErrorWordUtf8, 65001, kErrorWordUtf8},
      {65001, 932, kErrorWordSjis, 932, kErrorWordSjis},
      // A character the console page lacks becomes its default character ...
      {65001, 932, "\xd7\x90", 0, "?"},
      // ... or, on Windows, a look-alike where the system's tables have one.
      {65001, 932, "caf\xc3\xa9", 0, "caf?", "cafe"},
  };
  for (const Row& row : rows) {
    FakeRun run(row.system_page, row.console_page);
    auto& [fake, rt] = run;
    WriteStored(rt, rt.OutStream, kNoSourceMessage);
    WriteText(rt, rt.OutStream, {std::string(row.text), row.text_page});
    EndLine(rt, rt.OutStream);
    EXPECT_EQ(rt.LastIoError, 0);
    const std::string_view written =
        kHostIsWindows && !row.written_on_windows.empty() ? row.written_on_windows : row.written;
    EXPECT_EQ(fake.console[kOut],
              std::string(kNoSourceMessage.Bytes()) + std::string(written) + "\r\n")
        << row.system_page << " -> " << row.console_page;
  }
}

// On a terminal the stored Shift_JIS messages are written in the terminal's character
// set too, and a character that a full buffer would cut waits for the next write whole;
// anywhere else they are the bytes they are, whatever the console's page.
TEST_F(ConsoleStreamTest, OnATerminalStoredMessagesAreInItsCharacterSetAndNeverCut) {
  fake_.consoles.insert(kOut);
  fake_.console_text_cp = kCodePageUtf8;
  Start();
  // 100 times "エラー": 600 bytes in Shift_JIS, 900 in UTF-8, past three full buffers.
  std::string utf8;
  for (int i = 0; i < 100; ++i) {
    WriteText(rt_, Out(), {kErrorWordSjis, kCodePageShiftJis});
    utf8 += kErrorWordUtf8;
  }
  WriteStored(rt_, Out(), kNoSourceMessage);
  EndLine(rt_, Out());
  ASSERT_EQ(rt_.LastIoError, 0);
  EXPECT_EQ(Written(), utf8 + "\xe3\x82\xb3\xe3\x83\x94\xe3\x83\xbc\xe5\x85\x83"  // コピー元
                           "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab"  // ファイル
                           "\xe3\x81\x8c\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe"  // があま
                           "\xe3\x81\x9b\xe3\x82\x93\r\n");                      // せん
  // Every write ends with a whole character: each starts on one's first byte.
  std::size_t at = 0;
  for (const std::int32_t size : WriteSizes()) {
    EXPECT_NE(static_cast<unsigned char>(Written()[at]) & 0xC0, 0x80) << "a write at " << at;
    at += static_cast<std::size_t>(size);
  }
  EXPECT_GT(WriteSizes().size(), 3u);
}

TEST_F(ConsoleStreamTest, OnATerminalWhoseCharacterSetCannotBeReachedTheLineStaysWhole) {
  fake_.consoles.insert(kOut);
  fake_.console_text_cp = 12345;  // no code page
  Start();
  WriteStored(rt_, Out(), kNoSourceMessage);
  EndLine(rt_, Out());
  EXPECT_EQ(rt_.LastIoError, 0);
  EXPECT_EQ(Written(), std::string(kNoSourceMessage.Bytes()) + "\r\n");
}

// A terminal is given a stored message's UTF-8 text: it must say what its Shift_JIS bytes
// say.
TEST_F(ConsoleStreamTest, StoredMessagesSayTheSameInUtf8AsInShiftJis) {
  Start();
  for (const StoredMessage message :
       {kUsageHead, kUsageTail, kBadBufferSizeMessage, kNoSourceMessage}) {
    EXPECT_EQ(ConvertCodePage(fake_, message.Bytes(), kCodePageShiftJis, kCodePageUtf8),
              message.Utf8());
  }
}

TEST_F(ConsoleStreamTest, OffATerminalStoredMessagesAreTheirBytesWhateverThePage) {
  fake_.console_text_cp = kCodePageUtf8;
  Start(932, kCodePageUtf8);
  WriteStored(rt_, Out(), kNoSourceMessage);
  EndLine(rt_, Out());
  EXPECT_EQ(Written(), std::string(kNoSourceMessage.Bytes()) + "\r\n");
}

TEST_F(ConsoleStreamTest, TextThatCannotBeConvertedOrIsEmptyWritesNothingAndSetsNoCode) {
  struct Row {
    std::uint16_t system_page;
    std::uint16_t console_page;
    RunTimeText text;
  };
  const Row rows[] = {
      {932, 65001, {"", 0}},
      {932, 932, {"", 0}},
      {932, 65001, {"abc", 12345}},  // no system knows page 12345: widening yields nothing
      {932, 12345, {"abc", 0}},      // ... nor narrowing
  };
  for (const Row& row : rows) {
    FakeRun run(row.system_page, row.console_page);
    auto& [fake, rt] = run;
    WriteText(rt, rt.OutStream, row.text);
    EXPECT_EQ(rt.LastIoError, 0);
    EXPECT_EQ(rt.OutStream.fill, 0) << row.text.bytes << " " << row.console_page;
  }
}

TEST_F(ConsoleStreamTest, EveryWritingOperationDoesNothingWhileACodeIsPending) {
  Start(932, 65001);
  WriteText(rt_, Out(), {"kept", 0});
  rt_.LastIoError = 5;
  WriteStored(rt_, Out(), kNoSourceMessage);
  WriteBytes(rt_, Out(), "bytes");
  WriteText(rt_, Out(), {kErrorWordSjis, 0});
  EndLine(rt_, Out());
  EXPECT_EQ(rt_.LastIoError, 5);
  EXPECT_EQ(Out().fill, 4);
  EXPECT_EQ(fake_.CountCalls(Call::kWriteFile), 0);
}

TEST_F(ConsoleStreamTest, WideningTakesNoFlagsForThePagesThatRefuseThem) {
  for (const std::uint16_t page : {42, 50220, 50221, 50222, 50225, 50227, 50229, 57002, 57007,
                                   57011, 65000, 65001}) {
    EXPECT_EQ(WideningFlags(page), 0u) << page;
  }
  for (const std::uint16_t page : {932, 1252, 20932, 50000, 57001, 57012}) {
    EXPECT_EQ(WideningFlags(page), 1u) << page;  // MB_PRECOMPOSED
  }
}

}  // namespace
}  // namespace tolvane
