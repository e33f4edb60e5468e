// Argument faults, end to end: each gets its one line and status 1, and no file is
// created, shortened or extended. Every spelling of a bad size is in buffer_size_test.cc.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/runner/harness.h"

namespace tolvane::e2e {
namespace {

class ArgumentsTest : public E2eTest {
 protected:
  // Every entry of the temporary folder with its bytes.
  std::map<std::string, std::string> FolderContents() const {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      contents[name] = ReadFile(name);
    }
    return contents;
  }
};

TEST_F(ArgumentsTest, EachArgumentFaultPrintsItsLineAndTouchesNoFile) {
  WriteFile("src.bin", RandomBytes(5000));
  WriteFile("partial.bin", "partial");
  struct Case {
    const char* behaviour;
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {"no arguments", {}, UsageLine()},
      {"two arguments", {"src.bin", "new.bin"}, UsageLine()},
      {"four arguments", {"src.bin", "new.bin", "4K", "4K"}, UsageLine()},
      {"four arguments onto a partial copy", {"src.bin", "partial.bin", "4K", "x"}, UsageLine()},
      {"a size of zero", {"src.bin", "new.bin", "0"}, BadSizeLine()},
      {"a bad size onto a partial copy", {"src.bin", "partial.bin", "-1"}, BadSizeLine()},
      {"a bad size and a missing source: the size is checked first",
       {"absent.bin", "new.bin", "4.5K"}, BadSizeLine()},
      {"a missing source", {"absent.bin", "new.bin", "4K"}, NoSourceLine()},
      {"a missing source onto a partial copy", {"absent.bin", "partial.bin", "4K"},
       NoSourceLine()},
  };
  const std::map<std::string, std::string> before = FolderContents();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    const RunResult result = Run(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(FolderContents(), before);
  }
}

}  // namespace
}  // namespace tolvane::e2e
