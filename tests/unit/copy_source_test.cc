// The copy's source on its own: the end test follows a source that grows, raises a shrink
// as a read past the end, and keeps the sizes it showed for the report.

#include "copy/copy_source.h"

#include <gtest/gtest.h>

#include <string>

#include "rt/failures.h"
#include "rt/io_result.h"
#include "rt/os_error.h"
#include "support/fake_platform.h"
#include "support/fake_run_test.h"

namespace tolvane {
namespace {

using Call = FakePlatform::Call;

class CopySourceTest : public FakeRunTest {
 protected:
  // The source "src" with `bytes`, open for reading, as the copy phase leaves it.
  void Open(const std::string& bytes) {
    fake_.AddFile("src", bytes);
    AttachPath(file_, "src");
    OpenExisting(rt_, file_, kOpenModeRead);
    ASSERT_EQ(rt_.LastIoError, 0);
  }

  // Reads blocks of 4 until the end test says the end, and gives what was read.
  std::string ReadToTheEnd() {
    std::string read;
    char block[4];
    while (!source_.AtEnd(rt_)) {
      read.append(block, static_cast<std::size_t>(source_.Read(rt_, block, 4)));
    }
    return read;
  }

  // The I/O code a call raised, 0 when it raised none.
  template <class Operation>
  std::int32_t CodeRaisedBy(Operation operation) {
    try {
      operation();
    } catch (const EInOutError& failure) {
      return failure.IoCode;
    }
    return 0;
  }

  BlockFile file_;
  CopySource source_{file_};
};

TEST_F(CopySourceTest, EndTestFollowsASourceThatGrows) {
  Open("0123456789");
  fake_.ResizeAfterRead(kSourceHandle, 1, 12);
  EXPECT_EQ(ReadToTheEnd(), std::string("0123456789") + '\0' + '\0');
  EXPECT_EQ(source_.LargestSize(), 12);
  EXPECT_FALSE(source_.Shrank());
  EXPECT_FALSE(source_.IsShorterThanBefore(12));
  EXPECT_TRUE(source_.IsShorterThanBefore(11));
}

// A size below one the source showed before is lost bytes, whichever way the size is
// taken: raised as a read past the end before the next block is read.
TEST_F(CopySourceTest, SourceThatShrinksIsRaisedAsAReadPastTheEnd) {
  for (const bool one_call : {false, true}) {
    SCOPED_TRACE(one_call ? "one call" : "positioning");
    FakeRun run;
    run.fake.sizes_in_one_call = one_call;
    run.fake.AddFile("src", "0123456789");
    run.fake.ResizeAfterRead(kSourceHandle, 1, 4);
    BlockFile file;
    AttachPath(file, "src");
    OpenExisting(run.rt, file, kOpenModeRead);
    CopySource source(file);
    char block[4];
    EXPECT_FALSE(source.AtEnd(run.rt));
    EXPECT_EQ(source.Read(run.rt, block, 4), 4);
    EXPECT_EQ(CodeRaisedBy([&] { source.AtEnd(run.rt); }), kCodeReadPastEnd);
    EXPECT_TRUE(source.Shrank());
    EXPECT_EQ(run.fake.CountCalls(Call::kReadFile), 1);
    EXPECT_EQ(run.rt.LastIoError, 0);
  }
}

// A failed size query or read is raised with its own code; it is no shrink.
TEST_F(CopySourceTest, FailedEndTestOrReadIsRaisedWithItsCode) {
  Open("0123456789");
  fake_.Fail(Call::kSetFilePointer, 1, kErrorNetNameDeleted);
  EXPECT_EQ(CodeRaisedBy([&] { source_.AtEnd(rt_); }), 64);
  EXPECT_FALSE(source_.Shrank());
  EXPECT_EQ(source_.LargestSize(), 0);
  fake_.Fail(Call::kReadFile, 1, kErrorReadFault);
  char block[4];
  EXPECT_EQ(CodeRaisedBy([&] { source_.Read(rt_, block, 4); }), 161);
}

// The read-ahead is a hint: asked from where the next read begins, and a refusal of it is
// nothing to raise.
TEST_F(CopySourceTest, ReadAheadStartsAtTheNextReadAndRaisesNothing) {
  Open("0123456789");
  char block[4];
  EXPECT_FALSE(source_.AtEnd(rt_));
  source_.Read(rt_, block, 4);
  fake_.Fail(Call::kStartReadAhead, 1, kErrorIoDevice);
  source_.ReadAhead(rt_, 6);
  EXPECT_EQ(rt_.LastIoError, 0);
  EXPECT_EQ(fake_.calls.back(), "StartReadAhead 4 6");
}

}  // namespace
}  // namespace tolvane
