// The buffer-size argument through the built program: every accepted form copies the
// whole source, every rejected one gets the size line and status 1 and creates nothing.

#include <cstdio>
#include <string>

#include "e2e/harness.h"

namespace tolvane::e2e {
namespace {

class BufferSizeTest : public E2eTest {};

// `count` zeros and a 1: 255 bytes when `count` is 254, the longest number text.
std::string ZerosThenOne(std::size_t count) { return std::string(count, '0') + "1"; }

TEST_F(BufferSizeTest, AcceptedSizesCopyTheSourceAndRejectedOnesCreateNothing) {
  // Under 1000 bytes, so that the count reads the same in every locale. The largest size
  // runs once here: its other spellings are the unit tests' business.
  const std::string source = RandomBytes(777);
  WriteFile("src.bin", source);
  struct Case {
    std::string size;
    bool accepted;
  };
  const Case cases[] = {
      {"4096", true},
      {"4k", true},
      {"4K", true},
      {"1m", true},
      {"1024M", true},
      {"1", true},
      {"$400", true},
      {"0x10K", true},
      {"  64K", true},
      {"-$FFFFFFFF", true},
      {ZerosThenOne(254), true},
      {ZerosThenOne(254) + "K", true},
      {"", false},
      {"0", false},
      {"0K", false},
      {"-1", false},
      {"-1K", false},
      {"1073741825", false},
      {"1025M", false},
      {"1048577K", false},
      {"4194305K", false},
      {"$80000000", false},
      {"K", false},
      {"4KB", false},
      {"4 K", false},
      {"64K ", false},
      {"4.5K", false},
      {ZerosThenOne(255), false},
      {ZerosThenOne(255) + "K", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size \"" + c.size + "\" of " + std::to_string(c.size.size()) + " bytes");
    const RunResult result = Run({"src.bin", "dst.bin", c.size});
    EXPECT_EQ(result.err, "");
    if (c.accepted) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.out, CompleteLine("777"));
      EXPECT_EQ(ReadFile("dst.bin"), source);
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, BadSizeLine());
      EXPECT_FALSE(Exists("dst.bin"));
    }
    std::remove(Path("dst.bin").c_str());
  }
}

}  // namespace
}  // namespace tolvane::e2e
