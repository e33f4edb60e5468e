// Resuming, end to end: the resume point is the destination's size, and a destination is
// never shortened. A full disk and a killed run are resumed in full_disk_test.cc and
// crash_consistency_test.cc.

#include <cstdio>
#include <optional>
#include <string>

#include "e2e/harness.h"

namespace tolvane::e2e {
namespace {

class ResumeTest : public E2eTest {};

TEST_F(ResumeTest, ExistingDestinationIsExtendedFromItsOwnSize) {
  const std::string source = RandomBytes(10000);
  const std::string other = RandomBytes(3000, 2);
  struct Case {
    const char* behaviour;
    std::string source;
    std::optional<std::string> dest_before;
    std::string dest_after;
    std::string out;
  };
  const Case cases[] = {
      {"a shorter beginning of the source is completed", source, source.substr(0, 3000),
       source, CompleteLine("7000")},
      {"a destination of the source's size gets nothing", source, source, source,
       CompleteLine("0")},
      {"a longer destination gets nothing and is not shortened", source, source + "tail",
       source + "tail", IncompleteLine("0")},
      {"a destination that is no beginning of the source is extended all the same", source,
       other, other + source.substr(3000), CompleteLine("7000")},
      {"an empty source makes an empty destination", "", std::nullopt, "", CompleteLine("0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    WriteFile("src.bin", c.source);
    std::remove(Path("dst.bin").c_str());
    if (c.dest_before) WriteFile("dst.bin", *c.dest_before);
    const RunResult result = Run({"src.bin", "dst.bin", "1K"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(Exists("dst.bin"));
    EXPECT_EQ(ReadFile("dst.bin"), c.dest_after);
  }
}

// A run cut off on a file system that stored the file's size before its data reached the
// device (a pulled stick) leaves zeros or old bytes at the end that the size counts as
// copied. The next run finds them in the last stretch, writes the source's bytes there
// again, and only then says complete; another file's end is never touched.
TEST_F(ResumeTest, TailThatACutOffRunLeftWrongIsWrittenAgainBeforeTheVerdict) {
  const std::string source = RandomBytes(3 << 20, 5);
  std::string lost = source;
  lost.replace(lost.size() - (1 << 20), 1 << 20, std::string(1 << 20, '\0'));
  WriteFile("src.bin", source);
  WriteFile("dst.bin", lost);

  const RunResult mended = Run({"src.bin", "dst.bin", "1M"});
  EXPECT_EQ(mended.status, 0);
  EXPECT_EQ(mended.out, CompleteLine("0"));
  EXPECT_TRUE(ReadFile("dst.bin") == source);

  std::string other = lost;
  other[0] = static_cast<char>(~other[0]);
  WriteFile("dst.bin", other);
  const RunResult untouched = Run({"src.bin", "dst.bin", "1M"});
  EXPECT_EQ(untouched.out, CompleteLine("0"));
  EXPECT_TRUE(ReadFile("dst.bin") == other);
}

TEST_F(ResumeTest, SecondRunAfterACompleteCopyCopiesNothing) {
  const std::string source = RandomBytes(10000);
  WriteFile("src.bin", source);
  ASSERT_EQ(Run({"src.bin", "dst.bin", "4K"}).out, CompleteLine("10000"));
  const RunResult result = Run({"src.bin", "dst.bin", "4K"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, CompleteLine("0"));
  EXPECT_EQ(ReadFile("dst.bin"), source);
}

TEST_F(ResumeTest, SourceDeletedBetweenRunsLeavesTheCopyAsItWas) {
  const std::string source = RandomBytes(10000);
  WriteFile("src.bin", source);
  ASSERT_EQ(Run({"src.bin", "dst.bin", "4K"}).out, CompleteLine("10000"));
  ASSERT_EQ(std::remove(Path("src.bin").c_str()), 0);
  const RunResult result = Run({"src.bin", "dst.bin", "4K"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, NoSourceLine());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile("dst.bin"), source);
}

}  // namespace
}  // namespace tolvane::e2e
