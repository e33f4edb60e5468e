/*
 * Checks IsExistingFile on a fake platform by its answer and by the exact list of platform calls
 * it made. The lists fix its route: one attribute query for the entry, then, for a link, a read of
 * its target, a directory look-up of that target and an attribute query on it. An attribute
 * failure that does not mean absence hands the decision to the directory look-up. Every table row
 * runs on a fake of its own, so entries, arranged failures and logs do not carry over.
 */
#include "rt/existing_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rt/os_error.h"
#include "rt/platform.h"
#include "support/fake_platform.h"

namespace tolvane {
namespace {

using Call = FakePlatform::Call;

struct Case {
  const char* behaviour;
  std::function<void(FakePlatform&)> arrange;
  std::string path;
  bool expected;
  std::vector<std::string> calls;  // the whole call log, in order
};

// Judges answer and call log together, since a right answer can come by a wrong route: for a
// missing name, false would also come out after a needless look-up.
void Check(const Case& c) {
  SCOPED_TRACE(c.behaviour);
  FakePlatform fake;
  c.arrange(fake);
  EXPECT_EQ(IsExistingFile(fake, c.path), c.expected);
  EXPECT_EQ(fake.calls, c.calls);
}

TEST(IsExistingFileTest, JudgesAnEntryByItsOwnAttributes) {
  const Case cases[] = {
      {"a plain file exists",
       [](FakePlatform& f) { f.AddFile("dir/file", "x"); },
       "dir/file", true, {"GetFileAttributes dir/file"}},
      {"an empty file exists",
       [](FakePlatform& f) { f.AddFile("dir/file", ""); },
       "dir/file", true, {"GetFileAttributes dir/file"}},
      {"a directory is no file",
       [](FakePlatform& f) { f.AddDirectory("dir/sub"); },
       "dir/sub", false, {"GetFileAttributes dir/sub"}},
      {"a missing name is no file",
       [](FakePlatform&) {},
       "dir/file", false, {"GetFileAttributes dir/file"}},
      {"an empty path is queried as it is and is no file",
       [](FakePlatform&) {},
       "", false, {"GetFileAttributes "}},
  };
  for (const Case& c : cases) Check(c);
}

// The file is in the fake, so false has to come from the failure number; a directory look-up,
// which would find the file, would show in the log.
TEST(IsExistingFileTest, AnAbsentAttributeFailureNeedsNoDirectoryLookUp) {
  // The fake speaks the Windows numbers that mean absent.
  for (const OsError absent : {2u, 3u, 15u, 21u, 53u, 67u, 87u, 123u, 161u}) {
    SCOPED_TRACE(absent);
    FakePlatform fake;
    fake.AddFile("dir/file", "x");
    fake.Fail(Call::kGetFileAttributes, 1, absent);
    EXPECT_FALSE(IsExistingFile(fake, "dir/file"));
    EXPECT_EQ(fake.calls, std::vector<std::string>{"GetFileAttributes dir/file"});
  }
}

// The listing decides here: a listed file or link gives true, a listed directory or an unlisted
// name gives false.
TEST(IsExistingFileTest, AnyOtherAttributeFailureLetsTheDirectoryLookUpDecide) {
  // Puts the entries in place, then makes the first attribute query fail. Both captures are copies
  // because the returned function is kept in a row and called after this one has returned;
  // references would dangle.
  const auto refused = [](OsError error, std::function<void(FakePlatform&)> arrange) {
    return [error, arrange](FakePlatform& f) {
      arrange(f);
      f.Fail(Call::kGetFileAttributes, 1, error);
    };
  };
  const std::vector<std::string> look_up = {"GetFileAttributes dir/x",
                                            "FindDirectoryEntry dir/x"};
  const Case cases[] = {
      {"access refused on a listed file: it exists",
       refused(kErrorAccessDenied, [](FakePlatform& f) { f.AddFile("dir/x", "x"); }),
       "dir/x", true, look_up},
      {"a file held by another process: it exists",
       refused(kErrorSharingViolation, [](FakePlatform& f) { f.AddFile("dir/x", "x"); }),
       "dir/x", true, look_up},
      {"access refused on a listed directory: no file",
       refused(kErrorAccessDenied, [](FakePlatform& f) { f.AddDirectory("dir/x"); }),
       "dir/x", false, look_up},
      {"access refused on a name not listed: no file",
       refused(kErrorAccessDenied, [](FakePlatform&) {}),
       "dir/x", false, look_up},
      {"access refused on a listed link: it exists, the link is not read",
       refused(kErrorAccessDenied, [](FakePlatform& f) { f.AddLink("dir/x", "sub"); }),
       "dir/x", true, look_up},
  };
  for (const Case& c : cases) Check(c);
}

// The target is looked up in its directory before its attributes are queried, so an unlisted
// target ends the matter: the dangling link's log has three calls, not four.
TEST(IsExistingFileTest, FollowsALinkOnceToItsTarget) {
  const Case cases[] = {
      {"a relative link to a file is taken from the link's own directory",
       [](FakePlatform& f) {
         // The link holds just "file"; joined to its own directory, dir, it becomes dir/file, the
         // path in the last two calls.
         f.AddFile("dir/file", "x");
         f.AddLink("dir/link", "file");
       },
       "dir/link", true,
       {"GetFileAttributes dir/link", "ReadLinkTarget dir/link", "FindDirectoryEntry dir/file",
        "GetFileAttributes dir/file"}},
      {"an absolute link to a file",
       [](FakePlatform& f) {
         f.AddFile("/data/file", "x");
         f.AddLink("dir/link", "/data/file");
       },
       "dir/link", true,
       {"GetFileAttributes dir/link", "ReadLinkTarget dir/link",
        "FindDirectoryEntry /data/file", "GetFileAttributes /data/file"}},
      {"a link to a directory is no file",
       [](FakePlatform& f) {
         f.AddDirectory("dir/sub");
         f.AddLink("dir/link", "sub");
       },
       "dir/link", false,
       {"GetFileAttributes dir/link", "ReadLinkTarget dir/link", "FindDirectoryEntry dir/sub",
        "GetFileAttributes dir/sub"}},
      {"a dangling link is no file",
       [](FakePlatform& f) { f.AddLink("dir/link", "gone"); },
       "dir/link", false,
       {"GetFileAttributes dir/link", "ReadLinkTarget dir/link", "FindDirectoryEntry dir/gone"}},
      {"a link to a link counts by the second link's own attributes",
       [](FakePlatform& f) {
         // hop leads nowhere, so following it as well would give false. True shows that the walk
         // stops after one step, which also keeps a loop of links from running on.
         f.AddLink("dir/link", "hop");
         f.AddLink("dir/hop", "gone");
       },
       "dir/link", true,
       {"GetFileAttributes dir/link", "ReadLinkTarget dir/link", "FindDirectoryEntry dir/hop",
        "GetFileAttributes dir/hop"}},
      {"a link that cannot be read is no file",
       [](FakePlatform& f) {
         f.AddFile("dir/file", "x");
         f.AddLink("dir/link", "file");
         f.Fail(Call::kReadLinkTarget, 1, kErrorAccessDenied);
       },
       "dir/link", false, {"GetFileAttributes dir/link", "ReadLinkTarget dir/link"}},
      {"a link of a kind that names no target exists",
       [](FakePlatform& f) { f.AddLink("dir/link", "", /*names_target=*/false); },
       "dir/link", true, {"GetFileAttributes dir/link", "ReadLinkTarget dir/link"}},
      {"a target whose attributes are refused is looked up again",
       [](FakePlatform& f) {
         f.AddFile("dir/file", "x");
         f.AddLink("dir/link", "file");
         // The first query is the link's and succeeds; the second is the target's. Its refusal
         // brings a second look-up of dir/file, which finds a file.
         f.Fail(Call::kGetFileAttributes, 2, kErrorAccessDenied);
       },
       "dir/link", true,
       {"GetFileAttributes dir/link", "ReadLinkTarget dir/link", "FindDirectoryEntry dir/file",
        "GetFileAttributes dir/file", "FindDirectoryEntry dir/file"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(IsExistingFileTest, AWildcardIsAnOrdinaryCharacterOfTheName) {
  // Both patterns would match this file if read as wildcards, so false shows that they are not.
  const auto only_file = [](FakePlatform& f) { f.AddFile("dir/file", "x"); };
  const Case cases[] = {
      {"a star matches nothing", only_file, "dir/*", false, {"GetFileAttributes dir/*"}},
      {"a question mark matches nothing", only_file, "dir/fil?", false,
       {"GetFileAttributes dir/fil?"}},
      {"a star in a refused name is looked up literally",
       [](FakePlatform& f) {
         f.AddFile("dir/file", "x");
         // Forces the directory look-up, where f* would match file if it were taken as a pattern.
         f.Fail(Call::kGetFileAttributes, 1, kErrorAccessDenied);
       },
       "dir/f*", false, {"GetFileAttributes dir/f*", "FindDirectoryEntry dir/f*"}},
      {"a file named with a star exists",
       [](FakePlatform& f) { f.AddFile("dir/*", "x"); },
       "dir/*", true, {"GetFileAttributes dir/*"}},
  };
  for (const Case& c : cases) Check(c);
}

}  // namespace
}  // namespace tolvane
