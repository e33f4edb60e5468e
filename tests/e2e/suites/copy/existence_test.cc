// Which arguments name an existing file, with real links and folders: the source must be
// one before anything is touched, and an existing destination is continued, not created.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/runner/child_process.h"
#include "e2e/runner/harness.h"

namespace tolvane::e2e {
namespace {

class ExistenceTest : public E2eTest {
 protected:
  void MakeFolder(const std::string& name, mode_t mode = 0755) {
    ASSERT_EQ(mkdir(Path(name).c_str(), mode), 0) << name;
    ASSERT_EQ(chmod(Path(name).c_str(), mode), 0) << name;  // past the umask
  }
  void MakeLink(const std::string& name, const std::string& target) {
    ASSERT_EQ(symlink(target.c_str(), Path(name).c_str()), 0) << name;
  }
  bool IsLinkTo(const std::string& name, const std::string& target) const {
    std::error_code error;
    return std::filesystem::is_symlink(Path(name), error) &&
           std::filesystem::read_symlink(Path(name), error) == target;
  }
  bool IsFolder(const std::string& name) const {
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::symlink_status(Path(name), error));
  }
  // Leaves the temporary folder empty, for the next case of a table.
  void ClearFolder() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      chmod(entry.path().c_str(), 0755);
      std::filesystem::remove_all(entry.path());
    }
  }
};

// Arranged before each case: data/src.bin, the folder "folder" and the folder "links".
struct SourceCase {
  const char* behaviour;
  std::vector<std::pair<std::string, std::string>> links;  // name, target
  std::string source;
  bool copied;  // otherwise the source counts as absent
};

TEST_F(ExistenceTest, OnlyASourceThatNamesAFileIsCopied) {
  const std::string data = RandomBytes(5000);
  const SourceCase cases[] = {
      {"a folder", {}, "folder", false},
      {"an empty argument", {}, "", false},
      {"a link to a folder", {{"dirlink", "folder"}}, "dirlink", false},
      {"a dangling link", {{"dangling", "data/gone.bin"}}, "dangling", false},
      {"a star when no file has that name", {}, "data/*.bin", false},
      {"a question mark when no file has that name", {}, "data/src.?in", false},
      {"a relative link, taken from the link's own folder",
       {{"links/rel", "../data/src.bin"}}, "links/rel", true},
      {"an absolute link", {{"abs", Path("data/src.bin")}}, "abs", true},
      {"a chain of two links", {{"hop", "data/src.bin"}, {"chain", "hop"}}, "chain", true},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.behaviour);
    MakeFolder("data");
    MakeFolder("folder");
    MakeFolder("links");
    WriteFile("data/src.bin", data);
    for (const auto& [name, target] : c.links) MakeLink(name, target);

    const RunResult result = Run({c.source, "dst.bin", "1K"});
    EXPECT_EQ(result.err, "");
    if (c.copied) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.out, CompleteLine("5000"));
      EXPECT_EQ(ReadFile("dst.bin"), data);
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, NoSourceLine());
      EXPECT_FALSE(Exists("dst.bin"));
    }
    EXPECT_EQ(ReadFile("data/src.bin"), data);
    for (const auto& [name, target] : c.links) EXPECT_TRUE(IsLinkTo(name, target)) << name;
    ClearFolder();
  }
}

TEST_F(ExistenceTest, AFileNamedWithAStarIsCopiedAsItIs) {
  WriteFile("*.bin", "star");
  WriteFile("other.bin", "other");
  const RunResult result = Run({"*.bin", "dst.bin", "1K"});
  if (TestingWindowsBuild()) {
    // No Windows name holds a star: the name is invalid, so the source is absent, and it
    // is never taken as a pattern that could pick other.bin.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, NoSourceLine());
    EXPECT_FALSE(Exists("dst.bin"));
    return;
  }
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, CompleteLine("4"));
  EXPECT_EQ(ReadFile("dst.bin"), "star");
}

TEST_F(ExistenceTest, ADestinationLinkToAPartialCopyIsResumedAndStaysALink) {
  const std::string data = RandomBytes(10000, 7);
  WriteFile("src.bin", data);
  MakeFolder("out");
  MakeFolder("data");
  WriteFile("data/partial.bin", data.substr(0, 4000));
  MakeLink("out/dst", "../data/partial.bin");

  const RunResult result = Run({"src.bin", "out/dst", "1K"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, CompleteLine("6000"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile("data/partial.bin"), data);
  EXPECT_TRUE(IsLinkTo("out/dst", "../data/partial.bin"));
}

TEST_F(ExistenceTest, AFolderBehindAChainOfLinksIsRefusedAndNoDestinationIsMade) {
  MakeFolder("folder");
  MakeLink("l1", "folder");
  MakeLink("l2", "l1");

  const RunResult result = Run({"l2", "dst.bin", "1K"});
  if (!TestingWindowsBuild()) {
    // The existence test takes l1, the target of l2, by its own attributes: a link, so
    // the source counts as a file; the open then finds the folder and refuses it.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, ErrorLine("Access denied") + FallbackLine());
  } else {
    // Wine shows a link to a folder as the folder itself: the source is no file.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, NoSourceLine());
  }
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(Exists("dst.bin"));
  EXPECT_TRUE(IsLinkTo("l2", "l1"));
  EXPECT_TRUE(IsFolder("folder"));
}

TEST_F(ExistenceTest, ADestinationFolderIsNotCreatedAndStaysUntouched) {
  WriteFile("src.bin", "source");
  MakeFolder("folder");
  WriteFile("folder/keep", "kept");

  const RunResult result = Run({"src.bin", "folder", "1K"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, ErrorLine("Access denied") + FallbackLine());
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(IsFolder("folder"));
  EXPECT_EQ(ReadFile("folder/keep"), "kept");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("folder")),
                          std::filesystem::directory_iterator()),
            1);
}

// Folder permissions, tested against the Linux builds only.
using LinuxExistenceTest = ExistenceTest;

// A folder that may be listed but not searched: the attribute query of a name in it is
// refused, and the listing alone tells whether the name is a file.
TEST_F(LinuxExistenceTest, ARefusedAttributeQueryLeavesTheDecisionToTheFolderListing) {
  RunOptions options;
  if (geteuid() == 0) {
    // Root searches any folder; the refusal needs an ordinary user.
    if (RunQuietly({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                    "true"}) != 0) {
      GTEST_SKIP() << "running as root and setpriv cannot switch to an unprivileged user, "
                      "so no permission can be refused";
    }
    options.unprivileged = true;
  }
  MakeFolder("locked");
  WriteFile("locked/src.bin", "source");
  MakeFolder("locked/sub");
  ASSERT_EQ(chmod(Path("locked").c_str(), 0644), 0);

  struct Case {
    const char* behaviour;
    std::string source;
    int status;
    std::string out;
  };
  const Case cases[] = {
      // Listed as a file, so it exists; opening it is then refused.
      {"a listed file", "locked/src.bin", 0, ErrorLine("Access denied") + FallbackLine()},
      {"a listed folder", "locked/sub", 1, NoSourceLine()},
      {"a name not listed", "locked/none.bin", 1, NoSourceLine()},
      {"a star is no pattern in the listing either", "locked/*.bin", 1, NoSourceLine()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    const RunResult result = Run({c.source, "dst.bin", "1K"}, options);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(Exists("dst.bin"));
  }
  chmod(Path("locked").c_str(), 0755);
  EXPECT_EQ(ReadFile("locked/src.bin"), "source");
}

}  // namespace
}  // namespace tolvane::e2e
