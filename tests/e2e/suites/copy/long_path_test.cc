// Paths longer than the 255 characters a file record once held: both files are opened
// under their whole path, never under its first 255 characters, which here name decoys.

#include <filesystem>
#include <string>

#include "e2e/runner/harness.h"

namespace tolvane::e2e {
namespace {

class LongPathTest : public E2eTest {};

TEST_F(LongPathTest, PathsLongerThan255CharactersAreOpenedWhole) {
  const std::string folder = "folder-" + std::string(100, 'a');
  const std::string source = folder + "/" + std::string(200, 's');
  const std::string dest = folder + "/" + std::string(200, 'd');
  const auto cut = [](const std::string& path) { return path.substr(0, 255); };
  std::filesystem::create_directory(Path(folder));
  const std::string data = RandomBytes(5000);
  WriteFile(source, data);
  WriteFile(cut(source), "decoy source");
  WriteFile(cut(dest), "decoy destination");

  for (const char* added : {"5000", "0"}) {  // created, then found complete
    SCOPED_TRACE(added);
    const RunResult result = Run({source, dest, "1K"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, CompleteLine(added));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(dest), data);
    EXPECT_EQ(ReadFile(cut(source)), "decoy source");
    EXPECT_EQ(ReadFile(cut(dest)), "decoy destination");
  }
}

}  // namespace
}  // namespace tolvane::e2e
