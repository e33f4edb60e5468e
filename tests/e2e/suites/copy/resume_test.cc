// Resuming, end to end: the resume point is the destination's size, and a destination is
// never shortened. A full disk and a killed run are resumed in full_disk_test.cc and
// crash_consistency_test.cc.

#include <cstdio>
#include <optional>
#include <string>

#include "e2e/runner/harness.h"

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
      // Extended all the same, but found differing: no copy of the source, and never
      // "complete".
      {"a destination that is no beginning of the source is extended all the same", source,
       other, other + source.substr(3000), IncompleteLine("7000")},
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
// device (a pulled stick) leaves zeros or stale bytes at the end that the size counts as
// copied. The next run finds them, writes the source's bytes there again, and only then
// says complete. Any other file keeps every byte below its size: a larger one is not even
// read, and one found to differ from the source gets no "complete".
TEST_F(ResumeTest, OnlyTheSourcesOwnCopyIsMendedAndEveryOtherFileKeepsItsBytes) {
  constexpr std::size_t kSize = 3 << 20;
  constexpr std::size_t kLost = 1 << 20;
  const std::string source = RandomBytes(kSize, 5);
  // An ISO image's beginning: 32 KiB of zeros.
  const std::string zeros(32 << 10, '\0');
  const std::string zero_headed = zeros + source.substr(zeros.size());
  auto replaced = [](std::string bytes, std::size_t at, const std::string& with) {
    return bytes.replace(at, with.size(), with);
  };
  struct Case {
    const char* behaviour;
    const std::string& source;
    std::string dest_before;
    std::string dest_after;
    std::string out;
  };
  const Case cases[] = {
      {"a lost tail of zeros is written again", source,
       replaced(source, kSize - kLost, std::string(kLost, '\0')), source, CompleteLine("0")},
      {"a lost tail of stale bytes is written again", source,
       replaced(source, kSize - kLost, RandomBytes(kLost, 8)), source, CompleteLine("0")},
      {"a lost tail of a copy cut off midway is written again, then the copy goes on", source,
       replaced(source.substr(0, kSize - kLost), kSize - 2 * kLost, std::string(kLost, '\0')),
       source, CompleteLine("1048576")},
      {"a file of the same size that begins with the same zeros keeps its bytes", zero_headed,
       zeros + RandomBytes(kSize - zeros.size(), 9), zeros + RandomBytes(kSize - zeros.size(), 9),
       IncompleteLine("0")},
      {"a shorter file that begins with the same zeros keeps its bytes", zero_headed,
       zeros + RandomBytes(kLost, 9), zeros + RandomBytes(kLost, 9) + zero_headed.substr(zeros.size() + kLost),
       IncompleteLine(std::to_string(kSize - zeros.size() - kLost))},
      {"a larger file that begins with the same zeros is not touched", zero_headed,
       zeros + RandomBytes(kSize, 9), zeros + RandomBytes(kSize, 9), IncompleteLine("0")},
      {"a larger file that begins as the source is not touched", source,
       source + RandomBytes(1000, 9), source + RandomBytes(1000, 9), IncompleteLine("0")},
      {"a copy edited after it was made keeps its edit", source,
       replaced(source, kSize - kLost, "edited"), replaced(source, kSize - kLost, "edited"),
       IncompleteLine("0")},
      {"an older version with scattered changed blocks keeps its bytes", source,
       replaced(replaced(source, 100000, RandomBytes(4096, 9)), kSize - kLost, RandomBytes(4096, 10)),
       replaced(replaced(source, 100000, RandomBytes(4096, 9)), kSize - kLost, RandomBytes(4096, 10)),
       IncompleteLine("0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    WriteFile("src.bin", c.source);
    WriteFile("dst.bin", c.dest_before);
    const RunResult result = Run({"src.bin", "dst.bin", "1M"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ReadFile("dst.bin") == c.dest_after);
  }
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
