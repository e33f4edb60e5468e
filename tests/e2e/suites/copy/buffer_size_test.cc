// The buffer-size argument through the built program: an accepted size copies the whole
// source, a rejected one gets the size line and status 1 and creates nothing.

#include <cstdio>
#include <string>

#include "e2e/runner/harness.h"

namespace tolvane::e2e {
namespace {

class BufferSizeTest : public E2eTest {};

// The table of accepted and rejected spellings is the unit tests' (ParseBufferSizeTest);
// here run only the rows that need the built program: the exact bytes of the size line and
// no destination created for a rejected size, the largest buffer allocated for real, and
// arguments with blanks or none at all, which reach the Windows build through its command
// line.
TEST_F(BufferSizeTest, AcceptedSizesCopyTheSourceAndRejectedOnesCreateNothing) {
  // Under 1000 bytes, so that the count reads the same in every locale.
  const std::string source = RandomBytes(777);
  WriteFile("src.bin", source);
  struct Case {
    std::string size;
    bool accepted;
  };
  const Case cases[] = {
      {"4K", true},
      {"1024M", true},
      {"  64K", true},
      {"1025M", false},
      {"", false},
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
