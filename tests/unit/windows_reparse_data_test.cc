#include "rt/platform/windows_reparse_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::uint32_t kMountPoint = 0xA0000003;
constexpr std::uint32_t kSymbolicLink = 0xA000000C;
constexpr std::uint32_t kRelative = 0x1;

// A symbolic link to "C:\d" as the system stores it: substitute name "\??\C:\d" first in
// the path buffer, the print name after it.
const Bytes kAbsoluteLinkToCd = {
    0x0C, 0x00, 0x00, 0xA0, 0x24, 0x00, 0x00, 0x00,  // tag, data length 36, reserved
    0x00, 0x00, 0x10, 0x00, 0x10, 0x00, 0x08, 0x00,  // substitute at 0 (16), print at 16 (8)
    0x00, 0x00, 0x00, 0x00,                          // flags: absolute
    0x5C, 0x00, 0x3F, 0x00, 0x3F, 0x00, 0x5C, 0x00, 0x43, 0x00, 0x3A, 0x00, 0x5C, 0x00, 0x64, 0x00,
    0x43, 0x00, 0x3A, 0x00, 0x5C, 0x00, 0x64, 0x00,
};

void Put16(Bytes& bytes, std::size_t value) {
  bytes.push_back(static_cast<unsigned char>(value & 0xFF));
  bytes.push_back(static_cast<unsigned char>(value >> 8 & 0xFF));
}

void Put32(Bytes& bytes, std::uint32_t value) {
  Put16(bytes, value & 0xFFFF);
  Put16(bytes, value >> 16);
}

// Reparse data laid out as the system lays them out: the substitute name, then the print
// name. A symbolic link's body carries `flags`; a mount point's has none.
Bytes ReparseData(std::uint32_t tag, std::u16string_view substitute, std::u16string_view print,
                  std::uint32_t flags = 0) {
  const std::size_t body = tag == kSymbolicLink ? 12 : 8;
  Bytes bytes;
  Put32(bytes, tag);
  Put16(bytes, body + 2 * (substitute.size() + print.size()));
  Put16(bytes, 0);
  Put16(bytes, 0);
  Put16(bytes, 2 * substitute.size());
  Put16(bytes, 2 * substitute.size());
  Put16(bytes, 2 * print.size());
  if (tag == kSymbolicLink) Put32(bytes, flags);
  for (const char16_t unit : substitute) Put16(bytes, unit);
  for (const char16_t unit : print) Put16(bytes, unit);
  return bytes;
}

TEST(DecodeReparseDataTest, AnAbsoluteSymbolicLinkGivesItsPrintName) {
  ReparseTarget decoded;
  ASSERT_TRUE(DecodeReparseData(kAbsoluteLinkToCd, &decoded));
  EXPECT_TRUE(decoded.names_target);
  EXPECT_FALSE(decoded.relative);
  EXPECT_EQ(decoded.target, u"C:\\d");
}

struct TargetCase {
  const char* what;
  Bytes data;
  std::u16string link;  // as typed
  bool names_target;
  std::string target;   // WTF-8
};

TEST(LinkTargetFromReparseDataTest, GivesTheTargetTheLinkNamesJoinedWhereItIsRelative) {
  const std::u16string deep = u"\\\\?\\C:\\" + std::u16string(300, u'd');
  const std::string deep_bytes = "\\\\?\\C:\\" + std::string(300, 'd');
  const TargetCase cases[] = {
      {"absolute symbolic link: left as it is", kAbsoluteLinkToCd, u"out\\dst", true, "C:\\d"},
      {"relative symbolic link: joined to the link's folder",
       ReparseData(kSymbolicLink, u"..\\data\\f.bin", u"..\\data\\f.bin", kRelative),
       u"C:\\out\\dst", true, "C:\\out\\..\\data\\f.bin"},
      {"relative link under a long extended path: '.' and '..' resolved",
       ReparseData(kSymbolicLink, u".\\..\\data\\.\\f.bin", u".\\..\\data\\.\\f.bin", kRelative),
       deep + u"\\out\\sub\\dst", true, deep_bytes + "\\out\\data\\f.bin"},
      {"relative link under a long extended path: '..' stops at the drive",
       ReparseData(kSymbolicLink, u"..\\..\\..\\..\\f.bin", u"..\\..\\..\\..\\f.bin", kRelative),
       deep + u"\\dst", true, "\\\\?\\C:\\f.bin"},
      {"relative flag among others", ReparseData(kSymbolicLink, u"f", u"f", 0x3), u"C:\\o\\l",
       true, "C:\\o\\f"},
      {"every unit of a name, high bytes and a lone surrogate too",
       ReparseData(kSymbolicLink, u"", u"C:\\\u30C7\u30FC\u30BF\xD800"), u"l", true,
       "C:\\\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\xED\xA0\x80"},
      {"mount point with a print name", ReparseData(kMountPoint, u"\\??\\D:\\mnt", u"D:\\mnt"),
       u"C:\\l", true, "D:\\mnt"},
      {"mount point without a print name: the substitute name, its prefix dropped",
       ReparseData(kMountPoint, u"\\??\\D:\\mnt", u""), u"C:\\l", true, "D:\\mnt"},
      {"a kind of reparse point that names no target",
       ReparseData(0x80000017, u"", u""), u"C:\\l", false, ""},
      {"just the header of a kind that names no target",
       Bytes{0x17, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}, u"C:\\l", false, ""},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.what);
    bool names_target = !c.names_target;
    std::string target;
    ASSERT_TRUE(LinkTargetFromReparseData(c.link, c.data, &names_target, &target));
    EXPECT_EQ(names_target, c.names_target);
    EXPECT_EQ(target, c.target);
  }
}

TEST(LinkTargetFromReparseDataTest, MalformedDataAreRefused) {
  const Bytes mount_point = ReparseData(kMountPoint, u"\\??\\D:\\mnt", u"");
  const Bytes relative = ReparseData(kSymbolicLink, u"f.bin", u"f.bin", kRelative);
  Bytes odd_length = relative;
  odd_length[14] = 9;  // a print name of 9 bytes
  Bytes outside = relative;
  outside[12] = 0xFF;  // a print name far past the end
  const struct {
    const char* what;
    Bytes data;
  } cases[] = {
      {"nothing", {}},
      {"a header cut short", Bytes(kAbsoluteLinkToCd.begin(), kAbsoluteLinkToCd.begin() + 7)},
      {"a symbolic link's body cut short",
       Bytes(kAbsoluteLinkToCd.begin(), kAbsoluteLinkToCd.begin() + 19)},
      {"a symbolic link's print name cut short",
       Bytes(kAbsoluteLinkToCd.begin(), kAbsoluteLinkToCd.end() - 1)},
      {"a mount point's body cut short", Bytes(mount_point.begin(), mount_point.begin() + 15)},
      {"a mount point's substitute name cut short",
       Bytes(mount_point.begin(), mount_point.end() - 2)},
      {"a name of an odd length", odd_length},
      {"a name outside the data", outside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool names_target = false;
    std::string target = "unchanged";
    EXPECT_FALSE(LinkTargetFromReparseData(u"C:\\l", c.data, &names_target, &target));
    EXPECT_EQ(target, "unchanged");
  }
}

}  // namespace
}  // namespace tolvane
