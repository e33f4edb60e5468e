/*
 * Checks how a link's target is read from raw reparse data, which the tests build in memory
 * instead of creating links on a disk. DecodeReparseData takes the bytes apart;
 * LinkTargetFromReparseData goes on to a finished WTF-8 path and asks a callback for the link's
 * real folder when the target is relative. The helpers write well-formed data, which the last test
 * then cuts or alters. One link is spelled out byte by byte, so the decoder is also held against
 * data the helpers did not make.
 */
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
// A single bit of the flags field: a case below sets 0x3 and must still count as relative.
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

// Low byte first, as the format wants it. Higher bits are dropped, so names have to stay short
// enough for their byte lengths to fit 16 bits.
void Put16(Bytes& bytes, std::size_t value) {
  bytes.push_back(static_cast<unsigned char>(value & 0xFF));
  bytes.push_back(static_cast<unsigned char>(value >> 8 & 0xFF));
}

// Low half first: the tag 0xA000000C comes out as 0C 00 00 A0, the same bytes that open the array
// above.
void Put32(Bytes& bytes, std::uint32_t value) {
  Put16(bytes, value & 0xFFFF);
  Put16(bytes, value >> 16);
}

// Reparse data laid out as the system lays them out: the substitute name, then the print
// name. A symbolic link's body carries `flags`; a mount point's has none.
Bytes ReparseData(std::uint32_t tag, std::u16string_view substitute, std::u16string_view print,
                  std::uint32_t flags = 0) {
  // Four 16-bit fields give an offset and a length for each name, 8 bytes in all; a symbolic link
  // adds 4 bytes of flags.
  const std::size_t body = tag == kSymbolicLink ? 12 : 8;
  Bytes bytes;
  Put32(bytes, tag);
  // Counts what follows the 8-byte header. For the link to C:\d this gives 12 + 2 * (8 + 4) = 36,
  // the length in the array above.
  Put16(bytes, body + 2 * (substitute.size() + print.size()));
  Put16(bytes, 0);
  // From here come the substitute name's offset and length, then the print name's. All are in
  // bytes, hence the doubling, and offsets count from the end of the body.
  Put16(bytes, 0);
  Put16(bytes, 2 * substitute.size());
  // The print name starts where the substitute name ends, with no terminator between them, so this
  // offset equals the length just written.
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

// Where the links of the cases really lie: "dirlink\lnk" typed, dirlink leading to
// Z:\real\sub.
const std::u16string kRealFolder = u"\\\\?\\Z:\\real\\sub";

struct TargetCase {
  const char* what;
  Bytes data;
  // False for a kind of reparse point that is valid but leads nowhere by name. That is a success
  // with an empty target, not an error.
  bool names_target;
  std::string target;  // WTF-8
};

TEST(LinkTargetFromReparseDataTest, GivesTheTargetTheLinkNamesJoinedWhereItReallyLies) {
  const TargetCase cases[] = {
      {"absolute symbolic link: its print name", kAbsoluteLinkToCd, true, "C:\\d"},
      {"relative symbolic link: '..' taken from the folder the link really lies in",
       ReparseData(kSymbolicLink, u"..\\f.bin", u"..\\f.bin", kRelative), true,
       "\\\\?\\Z:\\real\\f.bin"},
      {"relative link: '.' and '..' resolved, never above the drive",
       ReparseData(kSymbolicLink, u".\\..\\..\\..\\..\\data\\.\\f.bin",
                   u".\\..\\..\\..\\..\\data\\.\\f.bin", kRelative),
       true, "\\\\?\\Z:\\data\\f.bin"},
      {"relative flag among others", ReparseData(kSymbolicLink, u"f", u"f", 0x3), true,
       "\\\\?\\Z:\\real\\sub\\f"},
      {"every unit of a name, high bytes and a lone surrogate too",
       ReparseData(kSymbolicLink, u"", u"C:\\\u30C7\u30FC\u30BF\xD800"), true,
       "C:\\\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\xED\xA0\x80"},
      {"symbolic link without a print name: the substitute name in the extended form",
       ReparseData(kSymbolicLink, u"\\??\\C:\\data\\f.bin", u""), true,
       "\\\\?\\C:\\data\\f.bin"},
      {"symbolic link to a share without a print name",
       ReparseData(kSymbolicLink, u"\\??\\UNC\\server\\share\\f.bin", u""), true,
       "\\\\?\\UNC\\server\\share\\f.bin"},
      {"relative symbolic link without a print name",
       ReparseData(kSymbolicLink, u"..\\f.bin", u"", kRelative), true,
       "\\\\?\\Z:\\real\\f.bin"},
      {"mount point with a print name", ReparseData(kMountPoint, u"\\??\\D:\\mnt", u"D:\\mnt"),
       true, "D:\\mnt"},
      {"mount point without a print name", ReparseData(kMountPoint, u"\\??\\D:\\mnt", u""), true,
       "\\\\?\\D:\\mnt"},
      {"mount point of a volume without a print name",
       ReparseData(kMountPoint, u"\\??\\Volume{0b1c}\\", u""), true, "\\\\?\\Volume{0b1c}\\"},
      {"a kind of reparse point that names no target",
       ReparseData(0x80000017, u"", u""), false, ""},
      {"just the header of a kind that names no target",
       Bytes{0x17, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}, false, ""},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.what);
    ReparseTarget decoded;
    // Decoded separately just to learn whether the target is relative, which the last check of the
    // loop needs.
    ASSERT_TRUE(DecodeReparseData(c.data, &decoded));
    int folder_asked = 0;
    // Starts as the opposite of the expected answer, so a call that never sets it fails the check.
    bool names_target = !c.names_target;
    std::string target;
    ASSERT_EQ(LinkTargetFromReparseData(
                  c.data,
                  [&folder_asked](std::u16string* folder) {
                    // Counts the calls, to show that absolute targets and other kinds don't
                    // trigger a search for the folder.
                    ++folder_asked;
                    *folder = kRealFolder;
                    return OsError{0};
                  },
                  &names_target, &target),
              0u);
    EXPECT_EQ(names_target, c.names_target);
    EXPECT_EQ(target, c.target);
    // The real folder is looked for where a relative target needs it, and only there.
    EXPECT_EQ(folder_asked, decoded.relative ? 1 : 0);
  }
}

// The callback's error must come back as it is, here 5, and the caller's string must stay as it
// was. A half-made relative path would otherwise be resolved against the wrong folder.
TEST(LinkTargetFromReparseDataTest, ARelativeTargetWhoseFolderCannotBeFoundIsNoTarget) {
  const Bytes relative = ReparseData(kSymbolicLink, u"..\\f.bin", u"..\\f.bin", kRelative);
  bool names_target = false;
  std::string target = "unchanged";
  EXPECT_EQ(LinkTargetFromReparseData(
                relative, [](std::u16string*) { return OsError{5}; }, &names_target, &target),
            5u);
  EXPECT_EQ(target, "unchanged");
}

TEST(LinkTargetFromReparseDataTest, MalformedDataAreRefused) {
  // Without a print name the substitute name is both the last in the data and the one used, so
  // cutting the end damages the name that matters.
  const Bytes mount_point = ReparseData(kMountPoint, u"\\??\\D:\\mnt", u"");
  const Bytes relative = ReparseData(kSymbolicLink, u"f.bin", u"f.bin", kRelative);
  Bytes odd_length = relative;
  // Byte 14 is the low byte of the print name's length: 8 bytes of header, then three 16-bit
  // fields. It was 10, for five units, and 9 bytes can't be whole UTF-16 units.
  odd_length[14] = 9;  // a print name of 9 bytes
  Bytes outside = relative;
  // Byte 12 is the low byte of the print name's offset. At 255 it points well beyond data that are
  // 40 bytes long in all.
  outside[12] = 0xFF;  // a print name far past the end
  const Bytes no_print_name = ReparseData(kSymbolicLink, u"\\??\\C:\\d", u"");
  // The body cuts stop one byte short of complete: 19 of 8 + 12 bytes for a symbolic link, 15 of 8
  // + 8 for a mount point.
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
      {"a symbolic link's substitute name cut short where it stands for the print name",
       Bytes(no_print_name.begin(), no_print_name.end() - 2)},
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
    // The callback reports success, so the refusal can come from nothing but the data.
    EXPECT_EQ(LinkTargetFromReparseData(
                  c.data, [](std::u16string*) { return OsError{0}; }, &names_target, &target),
              4392u);  // ERROR_INVALID_REPARSE_DATA
    EXPECT_EQ(target, "unchanged");
  }
}

}  // namespace
}  // namespace tolvane
