/*
 * Tests the block file layer over the fake platform, checking three things together: the result
 * given, the code left in LastIoError and the platform calls made. The first tests hold every
 * operation to the shared rules for files that are not open and for pending codes; the rest go
 * through size and end test, reading and writing, flushing and closing. Faults are armed by the
 * nth call of a kind, mostly on one file's handle, so the expected call counts also pin down the
 * order in which the layer works. A pending code silences later operations, so loops clear it
 * between cases.
 */
#include "copy/block_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "rt/io_result.h"
#include "rt/os_error.h"
#include "support/fake_platform.h"
#include "support/fake_run_test.h"

namespace tolvane {
namespace {

using Call = FakePlatform::Call;

class BlockFileTest : public FakeRunTest {
 protected:
  // An existing file opened for reading and writing.
  BlockFile Open(const std::string& path, const std::string& bytes) {
    fake_.AddFile(path, bytes);
    BlockFile file;
    AttachPath(file, path);
    // Opening for both reading and writing lets one record serve every operation in the tests.
    OpenExisting(rt_, file, kOpenModeReadWrite);
    EXPECT_EQ(rt_.LastIoError, 0);
    return file;
  }

  // Compared before and after an operation, this shows whether it reached the platform with any
  // call at all, of whatever kind.
  std::size_t CallsSoFar() const { return fake_.calls.size(); }
};

// Every operation but the opens, with the result it gives (0 where it gives none).
struct Operation {
  const char* name;
  // The operations differ in what they return, so each is wrapped to give an int64; one loop can
  // then expect 0 from them all.
  std::function<std::int64_t(Runtime&, BlockFile&)> run;
};

const std::vector<Operation>& Operations() {
  static const std::vector<Operation> operations = {
      {"QueryFileSize", [](Runtime& rt, BlockFile& f) { return QueryFileSize(rt, f); }},
      {"SeekTo", [](Runtime& rt, BlockFile& f) { SeekTo(rt, f, 2); return std::int64_t{0}; }},
      {"AtEndOfFile",
       [](Runtime& rt, BlockFile& f) { return std::int64_t{AtEndOfFile(rt, f)}; }},
      {"ReadBlock",
       [](Runtime& rt, BlockFile& f) {
         char buffer[4];
         // False from AtEndOfFile and a count of 0 from ReadBlock both become the 0 the loops
         // expect. FlushBlockFile's own result is dropped below and tested separately.
         return std::int64_t{ReadBlock(rt, f, buffer, 4)};
       }},
      {"WriteBlock",
       [](Runtime& rt, BlockFile& f) { WriteBlock(rt, f, "wxyz", 4); return std::int64_t{0}; }},
      {"FlushBlockFile",
       [](Runtime& rt, BlockFile& f) { FlushBlockFile(rt, f); return std::int64_t{0}; }},
      {"CloseBlockFile",
       [](Runtime& rt, BlockFile& f) { CloseBlockFile(rt, f); return std::int64_t{0}; }},
  };
  return operations;
}

TEST_F(BlockFileTest, OperationOnAFileThatIsNotOpenLeavesCode103AndMakesNoCall) {
  BlockFile never_named;
  BlockFile attached_only;
  AttachPath(attached_only, "dst");
  // Makes the open of "src" fail, for the third way a record can be not open: named and tried, but
  // without a file behind it.
  fake_.Fail(Call::kOpenFile, 1, kErrorFileNotFound);
  BlockFile failed_open;
  AttachPath(failed_open, "src");
  OpenExisting(rt_, failed_open, kOpenModeRead);
  // The failed open left its code here. Uncleared, it would keep the operations below from getting
  // as far as the test for an open file.
  rt_.LastIoError = 0;
  const struct {
    const char* name;
    BlockFile* file;
  } records[] = {{"never named", &never_named},
                 {"attached only", &attached_only},
                 {"failed open", &failed_open}};
  for (const Operation& op : Operations()) {
    for (const auto& record : records) {
      SCOPED_TRACE(op.name + std::string(" on a file ") + record.name);
      const std::size_t calls = CallsSoFar();
      EXPECT_EQ(op.run(rt_, *record.file), 0);
      EXPECT_EQ(rt_.LastIoError, kCodeFileNotOpen);
      EXPECT_EQ(CallsSoFar(), calls);
      // Code 103 is now pending itself and would stop the next operation for the wrong reason.
      rt_.LastIoError = 0;
    }
  }
}

TEST_F(BlockFileTest, PendingCodeMakesEveryOperationDoNothingAndGiveItsNeutralResult) {
  BlockFile file = Open("f", "0123456789");
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.name);
    const std::size_t calls = CallsSoFar();
    // The file is open, so nothing but this code holds the operations back. It must also come
    // through unchanged, not be replaced by a later one.
    rt_.LastIoError = 152;
    EXPECT_EQ(op.run(rt_, file), 0);
    EXPECT_EQ(rt_.LastIoError, 152);
    EXPECT_EQ(CallsSoFar(), calls);
    // Holds for CloseBlockFile too: with a code pending it leaves the file open, so a caller has
    // to clear the code before closing.
    EXPECT_EQ(file.state, FileState::kOpenForReadingAndWriting);
  }
  EXPECT_EQ(fake_.FileBytes("f"), "0123456789");
}

TEST_F(BlockFileTest, OpensDoNothingWhileACodeIsPending) {
  fake_.AddFile("existing", "abc");
  BlockFile existing;
  AttachPath(existing, "existing");
  BlockFile created;
  AttachPath(created, "new");
  rt_.LastIoError = 5;
  OpenExisting(rt_, existing, kOpenModeReadWrite);
  OpenOrCreate(rt_, created);
  EXPECT_EQ(rt_.LastIoError, 5);
  EXPECT_EQ(fake_.CountCalls(Call::kOpenFile), 0);
  EXPECT_EQ(existing.state, FileState::kClosed);
  EXPECT_EQ(created.state, FileState::kClosed);
  // OpenOrCreate would otherwise have made this file, so its absence shows the call stopped before
  // touching the disk.
  EXPECT_FALSE(fake_.Exists("new"));
}

TEST_F(BlockFileTest, OpenOrCreateKeepsTheBytesOfAFileThatAppearedMeanwhile) {
  fake_.AddFile("dst", "partial copy");
  BlockFile file;
  AttachPath(file, "dst");
  OpenOrCreate(rt_, file);
  EXPECT_EQ(rt_.LastIoError, 0);
  EXPECT_EQ(file.state, FileState::kOpenForReadingAndWriting);
  // All 12 bytes of "partial copy" are still there: opening a file that exists must not cut it to
  // nothing.
  EXPECT_EQ(QueryFileSize(rt_, file), 12);
  EXPECT_EQ(fake_.FileBytes("dst"), "partial copy");
}

// --- Size and end test -----------------------------------------------------------------

TEST_F(BlockFileTest, SizeQueryLeavesThePositionWhereItWas) {
  BlockFile file = Open("f", "0123456789");
  SeekTo(rt_, file, 3);
  // The query moves the file pointer to find the size, so it has to put it back; the read below
  // then starts at byte 3 and gives "34".
  EXPECT_EQ(QueryFileSize(rt_, file), 10);
  char buffer[2];
  ASSERT_EQ(ReadBlock(rt_, file, buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "34");
  EXPECT_EQ(rt_.LastIoError, 0);
}

// The three positioning calls of a size query fail with ERROR_NOT_READY (code 152),
// ERROR_FILE_NOT_FOUND (2) and ERROR_DEVICE_NOT_CONNECTED (1167) respectively.
TEST_F(BlockFileTest, SizeQueryMakesAllThreeCallsAndTheLastFailuresCodeWins) {
  const struct {
    // A failed call does not stop the ones after it, and each failure overwrites the code: when
    // calls 1 and 3 fail, 1167 from the third replaces 152 from the first.
    std::vector<int> failing_calls;
    std::uint16_t code;
  } cases[] = {
      {{1}, 152}, {{2}, 2}, {{3}, 1167}, {{1, 2}, 2}, {{1, 3}, 1167}, {{1, 2, 3}, 1167},
  };
  // Calls are counted from one, so element 0 is a filler and the call's number is the index.
  constexpr OsError kErrorOfCall[] = {0, kErrorNotReady, kErrorFileNotFound,
                                      kErrorDeviceNotConnected};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    // A new file for each case gives a handle of its own, so the faults are counted on this case's
    // calls alone.
    BlockFile file = Open("f" + std::to_string(i), "0123456789");
    for (const int nth : cases[i].failing_calls) {
      fake_.Fail(Call::kSetFilePointer, nth, kErrorOfCall[nth], false, file.handle);
    }
    // CountCalls runs on over the whole test, so each case takes the difference.
    const int calls_before = fake_.CountCalls(Call::kSetFilePointer);
    QueryFileSize(rt_, file);
    EXPECT_EQ(fake_.CountCalls(Call::kSetFilePointer) - calls_before, 3);
    EXPECT_EQ(rt_.LastIoError, cases[i].code);
    rt_.LastIoError = 0;
  }
}

TEST_F(BlockFileTest, EndTestIsTrueAtOrBeyondTheSize) {
  BlockFile file = Open("f", "0123456789");
  // Position 12 lies beyond the 10 bytes: seeking there is no failure, and the end test must
  // compare with at least, not equal.
  for (const auto& [position, at_end] :
       std::vector<std::pair<std::int64_t, bool>>{{0, false}, {9, false}, {10, true}, {12, true}}) {
    SeekTo(rt_, file, position);
    EXPECT_EQ(AtEndOfFile(rt_, file), at_end) << "position " << position;
    EXPECT_EQ(rt_.LastIoError, 0);
  }
}

TEST_F(BlockFileTest, EndTestSkipsItsPositionCallWhenTheSizeQueryFailed) {
  BlockFile file = Open("f", "0123456789");
  fake_.Fail(Call::kSetFilePointer, 2, kErrorNotReady, false, file.handle);
  EXPECT_FALSE(AtEndOfFile(rt_, file));
  // Three calls belong to the size query, which goes on after its second fails. A fourth would be
  // the position call, which is not made.
  EXPECT_EQ(fake_.CountCalls(Call::kSetFilePointer), 3);
  EXPECT_EQ(rt_.LastIoError, 152);
}

TEST_F(BlockFileTest, EndTestLeavesTheCodeOfAFailedPositionCall) {
  BlockFile file = Open("f", "0123456789");
  SeekTo(rt_, file, 10);
  // Counted from here on: calls 1 to 3 are the size query's and the 4th asks for the position. The
  // SeekTo above brings the total to 5.
  fake_.Fail(Call::kSetFilePointer, 4, kErrorDeviceNotConnected, false, file.handle);
  // The position is at the end, yet a failed test answers false; the caller has to look at the
  // code before trusting the answer.
  EXPECT_FALSE(AtEndOfFile(rt_, file));
  EXPECT_EQ(fake_.CountCalls(Call::kSetFilePointer), 5);
  EXPECT_EQ(rt_.LastIoError, 1167);
}

// A regular file's end test takes its size with one call and its position from the layer's
// own count: no positioning call at all.
TEST_F(BlockFileTest, EndTestOfARegularFileTakesOneSizeCallAndNoPositioning) {
  fake_.sizes_in_one_call = true;
  BlockFile file = Open("f", "0123456789");
  char buffer[4];
  std::vector<bool> at_end;
  for (int block = 0; block < 4; ++block) {
    at_end.push_back(AtEndOfFile(rt_, file));
    ReadBlock(rt_, file, buffer, 4);
  }
  // The reads take 4, 4 and 2 bytes, so the tests are made at positions 0, 4, 8 and 10, and the
  // last one alone is at the end.
  EXPECT_EQ(at_end, (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(fake_.CountCalls(Call::kGetFileSize), 4);
  EXPECT_EQ(fake_.CountCalls(Call::kSetFilePointer), 0);
  // Positioned by the layer: the count follows.
  SeekTo(rt_, file, 9);
  // Position 9 is before the end again, so the layer's count must move back with a seek as well as
  // forward with reads.
  EXPECT_FALSE(AtEndOfFile(rt_, file));
  EXPECT_EQ(rt_.LastIoError, 0);
}

// A size call that fails hands the file to positioning, which may still answer (a share
// whose server has gone); only when positioning fails too is the failure the end test's.
TEST_F(BlockFileTest, EndTestOfARegularFileWhoseSizeCallFailsMeasuresByPositioning) {
  fake_.sizes_in_one_call = true;
  BlockFile file = Open("f", "0123456789");
  SeekTo(rt_, file, 10);
  fake_.Fail(Call::kGetFileSize, 1, kErrorNetNameDeleted, false, file.handle);
  EXPECT_TRUE(AtEndOfFile(rt_, file));
  EXPECT_EQ(rt_.LastIoError, 0);
  // One call for the SeekTo, three for the size and one for the position.
  EXPECT_EQ(fake_.CountCalls(Call::kSetFilePointer), 5);
  // From then on the file is measured by positioning.
  EXPECT_TRUE(AtEndOfFile(rt_, file));
  // The size call is not tried again on this file, so the second end test adds four positioning
  // calls, from 5 to 9.
  EXPECT_EQ(fake_.CountCalls(Call::kGetFileSize), 1);
  EXPECT_EQ(fake_.CountCalls(Call::kSetFilePointer), 9);
}

TEST_F(BlockFileTest, EndTestOfARegularFileLeavesTheCodeWhenPositioningFailsToo) {
  fake_.sizes_in_one_call = true;
  BlockFile file = Open("f", "0123456789");
  fake_.Fail(Call::kGetFileSize, 1, kErrorNetNameDeleted, false, file.handle);
  // The second positioning call belongs to the size query, so that measure fails too, and its code
  // is the one left, not that of the size call.
  fake_.Fail(Call::kSetFilePointer, 2, kErrorDeviceNotConnected, false, file.handle);
  EXPECT_FALSE(AtEndOfFile(rt_, file));
  EXPECT_EQ(rt_.LastIoError, 1167);
}

// A device's size is no regular file's: it is measured by positioning, as always.
TEST_F(BlockFileTest, EndTestOfADeviceStillPositions) {
  fake_.sizes_in_one_call = true;
  fake_.AddDevice("disk", 8);
  BlockFile file;
  AttachPath(file, "disk");
  OpenExisting(rt_, file, kOpenModeRead);
  ASSERT_EQ(rt_.LastIoError, 0);
  EXPECT_FALSE(AtEndOfFile(rt_, file));
  EXPECT_EQ(fake_.CountCalls(Call::kGetFileSize), 0);
  // Three calls measure the size and the fourth gives the position, with no size call tried first.
  EXPECT_EQ(fake_.CountCalls(Call::kSetFilePointer), 4);
}

// --- Reading and writing ---------------------------------------------------------------

TEST_F(BlockFileTest, BrokenPipeOnReadIsTheEndOfTheDataNotAFailure) {
  const struct {
    OsError error;
    std::uint16_t code;
  } cases[] = {{kErrorBrokenPipe, 0}, {kErrorReadFault, 161}};
  for (const auto& c : cases) {
    BlockFile file = Open("f" + std::to_string(c.error), "0123456789");
    fake_.Fail(Call::kReadFile, 1, c.error, false, file.handle);
    char buffer[4];
    EXPECT_EQ(ReadBlock(rt_, file, buffer, 4), 0);
    EXPECT_EQ(rt_.LastIoError, c.code) << "error " << c.error;
    rt_.LastIoError = 0;
  }
}

TEST_F(BlockFileTest, ShortReadIsReturnedAsItIs) {
  BlockFile file = Open("f", "0123456789");
  fake_.ShortRead(file.handle, 1, 3);
  char buffer[8];
  // A read does not go on to fill the buffer, unlike a write: the caller gets 3 and must work with
  // that count.
  EXPECT_EQ(ReadBlock(rt_, file, buffer, 8), 3);
  EXPECT_EQ(fake_.CountCalls(Call::kReadFile), 1);
  EXPECT_EQ(rt_.LastIoError, 0);
}

TEST_F(BlockFileTest, ShortWriteIsContinuedUntilTheWholeBlockIsWritten) {
  BlockFile file = Open("f", "");
  fake_.ShortWrite(file.handle, 1, 3);
  fake_.ShortWrite(file.handle, 2, 1);
  WriteBlock(rt_, file, "0123456789", 10);
  EXPECT_EQ(rt_.LastIoError, 0);
  EXPECT_EQ(fake_.FileBytes("f"), "0123456789");
  const std::vector<std::string> writes(fake_.calls.end() - 3, fake_.calls.end());
  // The first call takes 3 of 10 and the second 1 of the 7 left, so the third is asked for 6. Each
  // must also start where the last stopped, which the file's bytes above show.
  EXPECT_EQ(writes, (std::vector<std::string>{"WriteFile 10", "WriteFile 7", "WriteFile 6"}));
}

TEST_F(BlockFileTest, WriteThatTakesNothingIsADiskFull) {
  BlockFile file = Open("f", "");
  fake_.ShortWrite(file.handle, 1, 0);
  WriteBlock(rt_, file, "0123456789", 10);
  // A call that succeeds but takes nothing ends the write; trying again for the rest could go on
  // without end.
  EXPECT_EQ(fake_.CountCalls(Call::kWriteFile), 1);
  EXPECT_EQ(fake_.FileBytes("f"), "");
  EXPECT_EQ(TextOfRaised([&] { CheckIo(rt_); }),
            (FailureText{"EInOutError", "Disk Full"}));
}

TEST_F(BlockFileTest, FailedWriteLeavesItsTranslatedCode) {
  BlockFile file = Open("f", "");
  fake_.Fail(Call::kWriteFile, 1, kErrorWriteFault, false, file.handle);
  WriteBlock(rt_, file, "0123", 4);
  // A failed call is not repeated, unlike a short one.
  EXPECT_EQ(fake_.CountCalls(Call::kWriteFile), 1);
  EXPECT_EQ(TextOfRaised([&] { CheckIo(rt_); }),
            (FailureText{"EInOutError", "Unknown Run-Time error : 160"}));
}

// --- Writing through -------------------------------------------------------------------

TEST_F(BlockFileTest, FlushAsksOnceForTheFilesOwnHandleAndLeavesItsFailuresCode) {
  const struct {
    OsError error;
    std::uint16_t code;
    // Result and code have to be read together: false with code 0 means the request was not taken,
    // while false with another code means it failed.
    bool confirmed;
  } cases[] = {{0, 0, true},
               {kErrorIoDevice, 1117, false},
               {kErrorWriteFault, 160, false},
               {kErrorDiskFull, 101, false},
               // A file system that does not take the request: nothing failed, nothing is
               // confirmed.
               {kErrorInvalidFunction, 0, false}};
  // Each switch counts only the calls on its file's handle.
  for (const auto& c : cases) {
    SCOPED_TRACE("error " + std::to_string(c.error));
    BlockFile file = Open("f" + std::to_string(c.error), "abc");
    // The case with error 0 arms nothing and is the one flush that is confirmed.
    if (c.error != 0) fake_.Fail(Call::kFlushFileBuffers, 1, c.error, false, file.handle);
    const int calls_before = fake_.CountCalls(Call::kFlushFileBuffers);
    EXPECT_EQ(FlushBlockFile(rt_, file), c.confirmed);
    EXPECT_EQ(fake_.CountCalls(Call::kFlushFileBuffers) - calls_before, 1);
    EXPECT_EQ(rt_.LastIoError, c.code);
    // A failed flush neither closes the file nor changes its bytes, so the caller still has to
    // close it.
    EXPECT_EQ(file.state, FileState::kOpenForReadingAndWriting);
    EXPECT_EQ(fake_.FileBytes("f" + std::to_string(c.error)), "abc");
    rt_.LastIoError = 0;
  }
}

// --- Closing ---------------------------------------------------------------------------

TEST_F(BlockFileTest, CloseNeverClosesAStandardHandle) {
  for (const Handle handle : {FakePlatform::kStdIn, FakePlatform::kStdOut, FakePlatform::kStdErr}) {
    // The record is filled in by hand, since opening a path would not give it one of these handles
    // except through an empty path.
    BlockFile file{handle, FileState::kOpenForReadingAndWriting, "x"};
    CloseBlockFile(rt_, file);
    EXPECT_EQ(file.state, FileState::kClosed) << "handle " << handle;
    EXPECT_EQ(rt_.LastIoError, 0);
  }
  EXPECT_EQ(fake_.CountCalls(Call::kCloseHandle), 0);
}

TEST_F(BlockFileTest, EmptyPathOpensTheStandardOutputWhichCloseLeavesOpen) {
  BlockFile file;
  AttachPath(file, "");
  OpenOrCreate(rt_, file);
  // An empty path stands for standard output, so the handle is taken from the platform and no file
  // is opened.
  EXPECT_EQ(file.handle, FakePlatform::kStdOut);
  EXPECT_EQ(file.state, FileState::kOpenForReadingAndWriting);
  CloseBlockFile(rt_, file);
  EXPECT_EQ(file.state, FileState::kClosed);
  EXPECT_EQ(fake_.CountCalls(Call::kOpenFile), 0);
  EXPECT_EQ(fake_.CountCalls(Call::kCloseHandle), 0);
}

TEST_F(BlockFileTest, FailedCloseStillLeavesTheRecordClosed) {
  BlockFile file = Open("f", "abc");
  fake_.Fail(Call::kCloseHandle, 1, kErrorInvalidHandle);
  CloseBlockFile(rt_, file);
  EXPECT_EQ(file.state, FileState::kClosed);
  // The handle is dropped even though closing failed, so no later operation can use it; the
  // failure is told through the code alone.
  EXPECT_EQ(file.handle, kInvalidHandle);
  EXPECT_EQ(rt_.LastIoError, 6);
}

}  // namespace
}  // namespace tolvane
