#include "rt/platform/windows_reparse_data.h"

#include <cstddef>
#include <cstdint>

#include "rt/platform/windows_paths.h"
#include "rt/wtf8.h"

namespace tolvane {
namespace {

constexpr std::uint32_t kTagMountPoint = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT
constexpr std::uint32_t kTagSymbolicLink = 0xA000000C;  // IO_REPARSE_TAG_SYMLINK
constexpr std::uint32_t kSymbolicLinkRelative = 0x1;    // SYMLINK_FLAG_RELATIVE
constexpr OsError kErrorInvalidReparseData = 4392;     // ERROR_INVALID_REPARSE_DATA

// The system's own prefix of an absolute substitute name, and the extended form's, which
// names the same in a path the file calls take ("\??\UNC\" becomes "\\?\UNC\" with it).
constexpr std::u16string_view kSystemPrefix = u"\\??\\";
constexpr std::u16string_view kExtendedPrefix = u"\\\\?\\";

// The header: ReparseTag (4 bytes), ReparseDataLength (2), Reserved (2).
constexpr std::size_t kHeaderSize = 8;
// Both bodies start with SubstituteNameOffset, SubstituteNameLength, PrintNameOffset and
// PrintNameLength (2 bytes each); a symbolic link's adds Flags (4).
constexpr std::size_t kMountPointBodySize = 8;
constexpr std::size_t kSymbolicLinkBodySize = 12;

std::uint16_t Read16(std::span<const unsigned char> data, std::size_t at) {
  return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
}

std::uint32_t Read32(std::span<const unsigned char> data, std::size_t at) {
  return static_cast<std::uint32_t>(Read16(data, at)) |
         static_cast<std::uint32_t>(Read16(data, at + 2)) << 16;
}

// The name whose offset and length stand at `field` of the body; false when it lies
// outside the data or has an odd number of bytes.
bool NameAt(std::span<const unsigned char> data, std::size_t path_buffer, std::size_t field,
            std::u16string* name) {
  const std::size_t start = path_buffer + Read16(data, field);
  const std::size_t length = Read16(data, field + 2);
  if (start + length > data.size() || length % 2 != 0) return false;
  name->clear();
  for (std::size_t at = start; at < start + length; at += 2) {
    name->push_back(static_cast<char16_t>(Read16(data, at)));
  }
  return true;
}

// The print name, or the substitute name where the print name is empty.
bool TargetName(std::span<const unsigned char> data, std::size_t path_buffer,
                std::u16string* target) {
  constexpr std::size_t kSubstituteName = kHeaderSize;
  constexpr std::size_t kPrintName = kHeaderSize + 4;
  if (!NameAt(data, path_buffer, kPrintName, target)) return false;
  if (!target->empty()) return true;
  if (!NameAt(data, path_buffer, kSubstituteName, target)) return false;
  if (target->starts_with(kSystemPrefix)) target->replace(0, kSystemPrefix.size(), kExtendedPrefix);
  return true;
}

}  // namespace

bool DecodeReparseData(std::span<const unsigned char> data, ReparseTarget* decoded) {
  if (data.size() < kHeaderSize) return false;
  const std::uint32_t tag = Read32(data, 0);
  *decoded = ReparseTarget();
  if (tag == kTagSymbolicLink) {
    if (data.size() < kHeaderSize + kSymbolicLinkBodySize) return false;
    decoded->names_target = true;
    decoded->relative = (Read32(data, kHeaderSize + 8) & kSymbolicLinkRelative) != 0;
    return TargetName(data, kHeaderSize + kSymbolicLinkBodySize, &decoded->target);
  }
  if (tag == kTagMountPoint) {
    if (data.size() < kHeaderSize + kMountPointBodySize) return false;
    decoded->names_target = true;
    return TargetName(data, kHeaderSize + kMountPointBodySize, &decoded->target);
  }
  return true;
}

OsError LinkTargetFromReparseData(std::span<const unsigned char> data,
                                  const FindRealFolder& real_folder, bool* names_target,
                                  std::string* target) {
  ReparseTarget decoded;
  if (!DecodeReparseData(data, &decoded)) return kErrorInvalidReparseData;
  if (decoded.names_target && decoded.relative) {
    // The system takes a relative target from the folder that holds the link, once the
    // links on the way there are followed: "dirlink\lnk" with "..\f.bin" names f.bin
    // beside the folder dirlink leads to, not beside dirlink itself.
    std::u16string folder;
    if (const OsError error = real_folder(&folder)) return error;
    decoded.target = JoinToFolder(folder, decoded.target);
  }
  *names_target = decoded.names_target;
  *target = decoded.names_target ? Wtf8FromUtf16(decoded.target) : std::string();
  return 0;
}

}  // namespace tolvane
