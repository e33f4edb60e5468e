/*
 * Checks what a person reads when a file operation fails: a line saying what failed and, where
 * there is something to do, a line of advice. The first tests hand made-up failures to
 * FailureWords and AdviceFor directly. The later ones run the whole copy phase on a fake platform
 * that fails chosen calls, then read back what reached the console and in which order. Files,
 * failures and ProgramState are set before RunCopyPhase; ReportOutcome comes after it and can add
 * a failure of its own.
 */
#include "copy/failure_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "copy/block_file.h"
#include "copy/completion_report.h"
#include "copy/copy_phase.h"
#include "copy/operation_words.h"
#include "copy/program_state.h"
#include "rt/catalog.h"
#include "rt/os_error.h"
#include "support/fake_run_test.h"

namespace tolvane {
namespace {

using Call = FakePlatform::Call;
constexpr Handle kErr = FakePlatform::kStdErr;
const NumberFormat kComma{",", "."};

// The sentence is put together from operation, role, quoted name, an optional place and the
// system's text. Whether the place appears depends on the operation and not on the number: opening
// and writing through leave it out, while a measuring case further down prints byte 0.
TEST(FailureWordsTest, NameTheFileTheOperationThePlaceAndTheSystemsWords) {
  FakePlatform fake;
  const std::string source = "/mnt/stick/big.iso";
  const std::string dest = "copy\n\x1b[2Jname";  // a name with a line break and a terminal command
  constexpr FileRole kSource = FileRole::kSource;
  constexpr FileRole kDest = FileRole::kDestination;
  EXPECT_EQ(FailureWords(fake, {FileOperation::kReading, kSource, source, 1048576, 1117},
                         "Input/output error", kComma)
                .what,
            "Reading the source \"/mnt/stick/big.iso\" at byte 1,048,576 failed: "
            "Input/output error");
  // Line feed and escape each become one question mark, so the name can neither break the line nor
  // drive the terminal; the printable [2J stays.
  EXPECT_EQ(FailureWords(fake, {FileOperation::kOpening, kDest, dest, 0, 5}, "Is a directory",
                         kComma)
                .what,
            "Opening the destination \"copy??[2Jname\" failed: Is a directory");
  // The offset 4096 is given but not shown, and an empty system text takes its colon and space
  // with it.
  EXPECT_EQ(FailureWords(fake, {FileOperation::kWritingThrough, kDest, dest, 4096, 31}, "", kComma)
                .what,
            "Writing through the destination \"copy??[2Jname\" failed");
}

TEST(FailureWordsTest, AJapaneseReaderReadsJapaneseAroundTheSystemsWords) {
  FakePlatform fake;
  fake.japanese_words = true;
  const FailureLines lines =
      FailureWords(fake, {FileOperation::kReading, FileRole::kSource, "big.iso", 4096, 1117},
                   "\xe5\x85\xa5\xe5\x87\xba\xe5\x8a\x9b", kComma);
  // コピー元 "big.iso" の 4,096 バイト目で読み込みに失敗しました: 入出力
  EXPECT_EQ(lines.what,
            "\xe3\x82\xb3\xe3\x83\x94\xe3\x83\xbc\xe5\x85\x83 \"big.iso\" \xe3\x81\xae 4,096 "
            "\xe3\x83\x90\xe3\x82\xa4\xe3\x83\x88\xe7\x9b\xae\xe3\x81\xa7"
            "\xe8\xaa\xad\xe3\x81\xbf\xe8\xbe\xbc\xe3\x81\xbf"
            "\xe3\x81\xab\xe5\xa4\xb1\xe6\x95\x97\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97\xe3\x81\x9f: "
            "\xe5\x85\xa5\xe5\x87\xba\xe5\x8a\x9b");
  // A read error on the source earns advice, so this line has text. Its language is checked by the
  // high bit that non-ASCII UTF-8 characters set in their first byte.
  EXPECT_NE(lines.advice, "");
  EXPECT_EQ(static_cast<unsigned char>(lines.advice[0]) & 0x80, 0x80) << "not Japanese";
}

// Every word the program says to a person has its Japanese: a text the catalog lacks would
// stay English in a Japanese sentence.
TEST(FailureWordsTest, EveryOperationAndRoleHasItsJapanese) {
  // Counting up to kFileOperationCount brings a newly added operation into the test without an
  // edit here, as long as the enumerators run from 0 without gaps.
  for (std::size_t operation = 0; operation < kFileOperationCount; ++operation) {
    const char* english = OperationWords(static_cast<FileOperation>(operation));
    EXPECT_NE(JapaneseText(english), nullptr) << english;
  }
  EXPECT_NE(JapaneseText(RoleWords(FileRole::kSource)), nullptr);
  EXPECT_NE(JapaneseText(RoleWords(FileRole::kDestination)), nullptr);
  const StatusWords words;
  EXPECT_NE(JapaneseText(words.waiting), nullptr);
  EXPECT_NE(JapaneseText(words.seconds), nullptr);
}

struct AdviceCase {
  const char* name;
  FileRole role;
  FileOperation operation;
  OsError error;
  Advice advice;
};

// The error number alone does not decide. kErrorIoDevice means a bad sector when reading the
// source but a reconnect when writing the destination. kErrorFileNotFound gives kCreateTheFolder
// on opening the destination, kCopyAnew on looking it up and kNone on opening the source.
const AdviceCase kAdviceCases[] = {
    {"FullDisk", FileRole::kDestination, FileOperation::kWriting, kErrorDiskFull,
     Advice::kFreeSpace},
    {"ShareGone", FileRole::kSource, FileOperation::kReading, kErrorNetNameDeleted,
     Advice::kReconnect},
    {"DeviceGone", FileRole::kDestination, FileOperation::kWriting, kErrorDeviceNotConnected,
     Advice::kReconnect},
    {"NoMedium", FileRole::kSource, FileOperation::kMeasuring, kErrorNotReady, Advice::kReconnect},
    {"UnreadableSourceBlock", FileRole::kSource, FileOperation::kReading, kErrorIoDevice,
     Advice::kBadSector},
    {"FailedWriteOfAPulledStick", FileRole::kDestination, FileOperation::kWriting, kErrorIoDevice,
     Advice::kReconnect},
    {"Locked", FileRole::kDestination, FileOperation::kOpening, kErrorSharingViolation,
     Advice::kCloseTheOther},
    {"MissingFolder", FileRole::kDestination, FileOperation::kOpening, kErrorPathNotFound,
     Advice::kCreateTheFolder},
    {"WriteProtected", FileRole::kDestination, FileOperation::kOpening, kErrorWriteProtect,
     Advice::kAllowWriting},
    {"LostName", FileRole::kDestination, FileOperation::kLookingUp, kErrorFileNotFound,
     Advice::kCopyAnew},
    {"MissingFolderOnLinux", FileRole::kDestination, FileOperation::kOpening,
     kErrorFileNotFound, Advice::kCreateTheFolder},
    {"NothingToDoForAMissingSource", FileRole::kSource, FileOperation::kOpening,
     kErrorFileNotFound, Advice::kNone},
    {"NothingToDoForADirectory", FileRole::kDestination, FileOperation::kOpening,
     kErrorAccessDenied, Advice::kNone},
};

class AdviceTest : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(AdviceTest, FitsWhatTheSystemSaidAndHasItsJapanese) {
  const AdviceCase& c = GetParam();
  const FileFailure failure{c.operation, c.role, "", 0, c.error};
  EXPECT_EQ(AdviceFor(failure), c.advice);
  FakePlatform fake;
  fake.japanese_words = true;
  // Name and system text are empty, so an untranslated text would show at once as an ASCII first
  // byte.
  const FailureLines lines = FailureWords(fake, failure, "", kComma);
  for (const std::string& line : {lines.what, lines.advice}) {
    if (!line.empty()) {
      EXPECT_NE(static_cast<unsigned char>(line[0]) & 0x80, 0) << line;
    }
  }
  EXPECT_EQ(lines.advice.empty(), c.advice == Advice::kNone);
}

INSTANTIATE_TEST_SUITE_P(Failures, AdviceTest, ::testing::ValuesIn(kAdviceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A failure of the copy phase at each kind of operation, on a terminal: the error line
// on standard output, then the plain words on the terminal. The source is "0123456789",
// the buffer 4 bytes.
struct TellCase {
  const char* name;
  std::optional<std::string> dest_before;  // nullopt: absent
  // The failure is placed by counting: the nth call of this kind fails, starting from 1. Opening
  // the source is the first kOpenFile, opening the destination the second.
  Call call;
  int nth;
  // Narrows the failure to one file where both get the same kind of call; empty for the opens,
  // which have no handle yet.
  std::optional<Handle> handle;
  OsError error;
  const char* words;
  const char* advice = "";  // the line under them, if any
};

constexpr const char* kReconnect =
    "Reconnect the drive or the share, then run the same command again: the copy goes on "
    "where it stopped.";
constexpr const char* kBadSector =
    "The source could not be read there. If its drive is still attached, this is a bad sector, "
    "where every run will stop again: see \"Bad sectors\" in the README. Otherwise reconnect "
    "the drive and run the same command again.";
constexpr const char* kFreeSpace =
    "Free some space on the destination's drive, then run the same command again: the copy "
    "goes on where it stopped.";
constexpr const char* kCreateTheFolder =
    "The destination's folder does not exist: create it, or name another destination.";

constexpr Handle kSrc = kSourceHandle;
constexpr Handle kDst = kDestHandle;

// The bytes named follow from what the destination already held and the 4-byte buffer. With "0123"
// the copy resumes at 4, so the source is positioned there. With "01" it resumes at 2: the first
// write covers bytes 2 to 5 and the second starts at 6. A seek added to the copy phase can shift
// the kSetFilePointer counts.
const TellCase kTellCases[] = {
    {"OpeningTheSource", std::nullopt, Call::kOpenFile, 1, {}, 2,
     "Opening the source \"src\" failed: system text 2"},
    {"OpeningTheDestination", "0123", Call::kOpenFile, 2, {}, 5,
     "Opening the destination \"dst\" failed: system text 5"},
    {"MeasuringTheDestination", "0123", Call::kSetFilePointer, 2, kDst, 21,
     "Measuring the destination \"dst\" at byte 0 failed: system text 21", kReconnect},
    {"PositioningTheSource", "0123", Call::kSetFilePointer, 1, kSrc, 132,
     "Positioning the source \"src\" at byte 4 failed: system text 132"},
    {"MeasuringTheSourceAtTheEndTest", std::nullopt, Call::kSetFilePointer, 6, kSrc, 64,
     "Measuring the source \"src\" at byte 4 failed: system text 64", kReconnect},
    {"ReadingTheSecondBlock", std::nullopt, Call::kReadFile, 2, {}, 1117,
     "Reading the source \"src\" at byte 4 failed: system text 1117", kBadSector},
    {"WritingTheSecondBlockOfAResumedCopy", "01", Call::kWriteFile, 2, kDst, 112,
     "Writing the destination \"dst\" at byte 6 failed: system text 112", kFreeSpace},
    {"OpeningTheDestinationInAMissingFolder", std::nullopt, Call::kOpenFile, 2, {}, 3,
     "Opening the destination \"dst\" failed: system text 3", kCreateTheFolder},
};

class TellWhatFailedTest : public FakeRunTest, public ::testing::WithParamInterface<TellCase> {
 protected:
  // Passing false leaves Start to this constructor, so standard error is already a console when
  // the run begins.
  TellWhatFailedTest() : FakeRunTest(false) {
    fake_.consoles.insert(kErr);
    Start();
    fake_.AddFile("src", "0123456789");
    state_.SourceName = "src";
    state_.DestName = "dst";
    state_.BufferSize = 4;
  }
  std::string& Screen() { return fake_.console_text[kErr]; }
};

TEST_P(TellWhatFailedTest, ThePlainWordsFollowTheErrorLineOnTheTerminal) {
  const TellCase& c = GetParam();
  if (c.dest_before) fake_.AddFile("dst", *c.dest_before);
  fake_.Fail(c.call, c.nth, c.error, false, c.handle);
  RunCopyPhase(rt_, state_);
  // If the copy phase makes fewer calls than the case counts on, the failure never fires; stopping
  // here shows that before the texts are compared.
  ASSERT_EQ(fake_.InjectedFailures(), 1);
  const std::string advice = *c.advice != '\0' ? std::string(c.advice) + "\r\n" : "";
  EXPECT_EQ(Screen(), std::string(c.words) + "\r\n" + advice);
  // The error line, then the words.
  const std::size_t lines = advice.empty() ? 1 : 2;
  // The look-back needs one entry more than the told lines, for the error line before them. With
  // advice, lines is 2: end()[-2] is the sentence and end()[-3] the error line. The cast comes
  // before the minus because negating a std::size_t would wrap.
  ASSERT_GT(fake_.console_order.size(), lines);
  EXPECT_EQ(fake_.console_order.end()[-static_cast<std::ptrdiff_t>(lines)],
            "console 2 " + std::string(c.words) + "\r\n");
  EXPECT_EQ(fake_.console_order.end()[-static_cast<std::ptrdiff_t>(lines) - 1].rfind("file 1 ", 0),
            0u);
  EXPECT_EQ(fake_.console[kErr], "");
}

INSTANTIATE_TEST_SUITE_P(Operations, TellWhatFailedTest, ::testing::ValuesIn(kTellCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The read fails; the report's write-through of the blocks before it fails too, and they
// are cut back.
TEST_F(TellWhatFailedTest, AWriteThroughThatFailsInTheReportIsToldUnderItsLine) {
  fake_.error_texts[5] = "Input/output error";
  // The second read fails, so one block of 4 bytes is already written and waits for the
  // write-through that ReportOutcome makes.
  fake_.Fail(Call::kReadFile, 2, kErrorIoDevice);
  fake_.Fail(Call::kFlushFileBuffers, 1, kErrorAccessDenied);
  RunCopyPhase(rt_, state_);
  ReportOutcome(rt_, state_);
  EXPECT_EQ(Out(), ErrorLine("Unknown Run-Time error : 1117") + IncompleteLine("0"));
  const std::string told = "Reading the source \"src\" at byte 4 failed: system text 1117\r\n" +
                           std::string(kBadSector) + "\r\n" +
                           "Writing through the destination \"dst\" failed: Input/output "
                           "error\r\n";
  EXPECT_EQ(Screen().substr(0, told.size()), told);
  // Then the summary: nothing was kept.
  EXPECT_EQ(Screen().substr(told.size(), 24), "Added 0 B (0 bytes) in 0") << Screen();
}

// The failures told as what they are, not as the call that met them.
TEST_F(TellWhatFailedTest, TheSameFileAsBothArgumentsIsToldAsSuch) {
  state_.DestName = "src";
  RunCopyPhase(rt_, state_);
  EXPECT_EQ(fake_.FileBytes("src"), "0123456789");
  EXPECT_EQ(Screen(),
            "The source and the destination are the same file, \"src\": name another "
            "destination.\r\n");
}

TEST_F(TellWhatFailedTest, ASourceThatShrankIsToldWithWhereItStoppedAndWhatToDo) {
  // After the first read the source is cut to 4 bytes, so the next read, at byte 4, meets the end
  // of a file that had 10.
  fake_.ResizeAfterRead(kSrc, 1, 4);
  RunCopyPhase(rt_, state_);
  EXPECT_EQ(Out(), ErrorLine("Read past end of file"));
  EXPECT_EQ(Screen(),
            "The source \"src\" became shorter during the copy, at byte 4: a share that went "
            "away, or a file that another program rewrote.\r\n" +
                std::string(kReconnect) + "\r\n");
}

TEST_F(TellWhatFailedTest, ADestinationThatLostItsNameIsToldSo) {
  // The file has to exist before it can lose its name. Standard output calls it not found, while
  // the terminal explains the deletion and advises a new copy, as there is nothing left to resume.
  fake_.AddFile("dst", "");
  fake_.Unname("dst");
  RunCopyPhase(rt_, state_);
  EXPECT_EQ(Out(), ErrorLine("File not found"));
  EXPECT_EQ(Screen(),
            "The destination \"dst\" was deleted or renamed during the run: what was written to "
            "it went with it.\r\nRun the same command again to copy anew.\r\n");
}

// The sentence needs a file and an operation to name. A refused buffer has neither, so the error
// line on standard output stands by itself.
TEST_F(TellWhatFailedTest, AFailureWithoutASystemCallHasNoWords) {
  fake_.available_memory = 0;  // the buffer is refused before any block
  RunCopyPhase(rt_, state_);
  EXPECT_EQ(Out(), ErrorLine("Out of memory"));
  EXPECT_EQ(Screen(), "");
}

TEST(TellWhatFailedRedirectedTest, NoWordsWhereNoPersonReads) {
  FakeRun run;
  ProgramState state;
  run.fake.AddFile("src", "0123456789");
  run.fake.Fail(Call::kReadFile, 1, kErrorIoDevice);
  state.SourceName = "src";
  state.DestName = "dst";
  state.BufferSize = 4;
  RunCopyPhase(run.rt, state);
  EXPECT_EQ(run.fake.console[FakePlatform::kStdOut],
            ErrorLine("Unknown Run-Time error : 1117"));
  // The whole container is checked, so text sent to a console other than standard error would be
  // noticed as well.
  EXPECT_TRUE(run.fake.console_text.empty());
  EXPECT_EQ(run.fake.console[kErr], "");
}

}  // namespace
}  // namespace tolvane
