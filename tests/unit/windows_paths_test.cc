/*
 * Checks the string work that turns a typed path into one for Windows calls: decoding its bytes,
 * choosing between the plain and the extended form, and splitting and joining folders and names.
 * Absolute paths are given to the functions as text, so the results depend on neither the current
 * folder nor the files on the machine. Tables are used where one rule has many edges, with a label
 * for each case.
 */
#include "rt/platform/windows_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane {
namespace {

// Builds names of an exact length, for the cases that sit right at a limit.
std::u16string Repeated(char16_t unit, std::size_t count) { return std::u16string(count, unit); }

// The three bytes E3 83 87 become the one unit U+30C7, and ED A0 80, which strict UTF-8 forbids,
// must still become the unit D800. Windows names may hold such units, and refusing them would put
// those files out of reach.
TEST(TypedWindowsPathTest, EveryUnitTheBytesCarryWithBackslashesOnly) {
  std::u16string wide;
  ASSERT_TRUE(TypedWindowsPath("dir/sub\\f.bin", &wide));
  EXPECT_EQ(wide, u"dir\\sub\\f.bin");
  ASSERT_TRUE(TypedWindowsPath("C:/\xE3\x83\x87\xED\xA0\x80", &wide));  // a lone surrogate too
  EXPECT_EQ(wide, u"C:\\\u30C7\xD800");
  // FF starts no valid sequence, so the path is refused as a whole.
  EXPECT_FALSE(TypedWindowsPath("a\xFF", &wide));
}

struct FormCase {
  const char* what;
  std::u16string typed;
  // What the typed path resolves to; the test supplies it in place of the system.
  std::u16string absolute;
  std::u16string handed_over;
};

// Two limits are at work: an absolute path of 260 units or more, and a typed path of more than
// 255. The typed case of 257 units is extended though its absolute path has just 258.
TEST(PathForSystemCallsTest, ExtendedFormWheneverTheTypedOrTheAbsolutePathIsTooLong) {
  // 3 + 240 = 243 units. A separator and the 15 units of the name below make 259, the longest that
  // stays plain; one more unit makes 260.
  const std::u16string deep = u"C:\\" + Repeated(u'd', 240);  // a deep current folder
  const std::u16string name = Repeated(u'n', 15);
  const FormCase cases[] = {
      {"short both ways: as typed", u"src.bin", u"C:\\work\\src.bin", u"src.bin"},
      {"relative, absolute of 259 units: as typed", name, deep + u"\\" + name, name},
      {"relative, absolute of 260 units: extended", name + u"x", deep + u"\\" + name + u"x",
       u"\\\\?\\" + deep + u"\\" + name + u"x"},
      {"drive-relative past the limit", u"D:" + name, u"D:\\" + Repeated(u'e', 270),
       u"\\\\?\\D:\\" + Repeated(u'e', 270)},
      {"a share past the limit", u"x", u"\\\\server\\share\\" + Repeated(u's', 250),
       u"\\\\?\\UNC\\server\\share\\" + Repeated(u's', 250)},
      {"typed longer than 255 units: extended even when the absolute is shorter",
       Repeated(u'.', 1) + u"\\" + Repeated(u'a', 255), u"C:\\" + Repeated(u'a', 255),
       u"\\\\?\\C:\\" + Repeated(u'a', 255)},
      {"typed of 255 units with a short absolute: as typed", Repeated(u'a', 255),
       u"C:\\" + Repeated(u'a', 255), Repeated(u'a', 255)},
      {"a device the system names itself", Repeated(u'a', 300) + u"\\nul", u"\\\\.\\nul",
       u"\\\\.\\nul"},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PathForSystemCalls(c.typed, c.absolute), c.handed_over);
  }
}

// A share also starts with two backslashes, so the test must look at what follows them: '?' or '.'
// and a separator, not a server name.
TEST(PathForSystemCallsTest, ExtendedAndDevicePathsAreNeverMadeAbsolute) {
  EXPECT_TRUE(IsExtendedOrDevicePath(u"\\\\?\\C:\\a"));
  EXPECT_TRUE(IsExtendedOrDevicePath(u"\\\\.\\COM1"));
  EXPECT_TRUE(IsExtendedOrDevicePath(u"\\??\\C:\\a"));
  EXPECT_FALSE(IsExtendedOrDevicePath(u"\\\\server\\share\\a"));
  EXPECT_FALSE(IsExtendedOrDevicePath(u"C:\\a"));
  EXPECT_FALSE(IsExtendedOrDevicePath(u"a"));
}

TEST(NamesAPatternTest, AWildcardInTheLastNameOnly) {
  EXPECT_TRUE(NamesAPattern(u"C:\\dir\\fi*"));
  EXPECT_TRUE(NamesAPattern(u"\\\\?\\C:\\dir\\fil?"));
  EXPECT_TRUE(NamesAPattern(u"*.bin"));
  EXPECT_FALSE(NamesAPattern(u"\\\\?\\C:\\dir\\file"));  // the extended prefix's '?'
  // After a closing separator the last name is empty and can hold no wildcard.
  EXPECT_FALSE(NamesAPattern(u"C:\\dir\\"));
}

// The result can be put straight in front of another name. For C:lnk it must stay C:, because
// adding a separator would turn the drive's current folder into its root.
TEST(FolderOfPathTest, KeepsTheClosingSeparatorAndGivesNothingForABareName) {
  EXPECT_EQ(FolderOfPath(u"dirlink\\lnk"), u"dirlink\\");
  EXPECT_EQ(FolderOfPath(u"C:\\lnk"), u"C:\\");
  EXPECT_EQ(FolderOfPath(u"C:lnk"), u"C:");
  EXPECT_EQ(FolderOfPath(u"\\\\?\\UNC\\s\\h\\lnk"), u"\\\\?\\UNC\\s\\h\\");
  EXPECT_EQ(FolderOfPath(u"lnk"), u"");
}

struct JoinCase {
  const char* what;
  std::u16string folder;
  // A target that starts with one backslash replaces the whole folder path but keeps the folder's
  // drive or share.
  std::u16string target;
  std::u16string joined;
};

// Dots must be gone from the result because Windows takes extended paths literally. Joining
// ..\data\f.bin to \\?\C:\out drops "out" and gives \\?\C:\data\f.bin. When ".." uses up all the
// folders, the root keeps its separator, since \\?\C: alone would name the volume.
TEST(JoinToFolderTest, JoinsToTheFolderAndResolvesDotsByNameNeverAboveTheRoot) {
  const JoinCase cases[] = {
      {"'..' resolved", u"\\\\?\\C:\\out", u"..\\data\\f.bin", u"\\\\?\\C:\\data\\f.bin"},
      {"'.' and empty names dropped", u"\\\\?\\C:\\out", u".\\sub\\\\.\\f.bin",
       u"\\\\?\\C:\\out\\sub\\f.bin"},
      {"'..' stops at the drive", u"\\\\?\\C:\\out", u"..\\..\\..\\f.bin", u"\\\\?\\C:\\f.bin"},
      {"'..' back to the root itself", u"\\\\?\\C:\\out\\sub", u"..\\..", u"\\\\?\\C:\\"},
      {"a root folder, as the system names it, with its separator", u"\\\\?\\C:\\", u"f.bin",
       u"\\\\?\\C:\\f.bin"},
      {"a share: '..' stops at the share", u"\\\\?\\UNC\\server\\share\\out",
       u"..\\..\\f.bin", u"\\\\?\\UNC\\server\\share\\f.bin"},
      {"target from the root stays on the drive", u"\\\\?\\C:\\out", u"\\data\\..\\f.bin",
       u"\\\\?\\C:\\f.bin"},
      {"a volume named by its GUID", u"\\\\?\\Volume{1}\\out", u"..\\f.bin",
       u"\\\\?\\Volume{1}\\f.bin"},
      {"the plain form: resolved the same way", u"C:\\out\\sub", u"..\\f.bin", u"C:\\out\\f.bin"},
      {"a plain share: the target from the root stays on the share",
       u"\\\\server\\share\\out", u"\\f.bin", u"\\\\server\\share\\f.bin"},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JoinToFolder(c.folder, c.target), c.joined);
  }
}

}  // namespace
}  // namespace tolvane
