/*
 * Runs the built program once, with no destination there yet, and checks its status, both output
 * streams and the bytes of the copy.
 */
#include "e2e/harness.h"

namespace tolvane::e2e {
namespace {

class CopyTest : public E2eTest {};

TEST_F(CopyTest, FreshCopyIsByteIdenticalAndReportsTheBytesAdded) {
  const std::string source = RandomBytes(10000);
  WriteFile("src.bin", source);
  const RunResult result = Run({"src.bin", "dst.bin", "4K"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, CompleteLine("10000"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile("dst.bin"), source);
}

}  // namespace
}  // namespace tolvane::e2e
