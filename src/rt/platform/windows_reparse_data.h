// What a Windows link's reparse data names, decoded from the bytes the system hands back,
// apart from the calls that read them so that it can be tested anywhere. The bytes are the
// documented REPARSE_DATA_BUFFER, little-endian: a header (tag, data length, reserved),
// then a body whose names lie in a path buffer after it, each at an offset and of a length
// in bytes counted from the start of that buffer.

#ifndef TOLVANE_RT_PLATFORM_WINDOWS_REPARSE_DATA_H_
#define TOLVANE_RT_PLATFORM_WINDOWS_REPARSE_DATA_H_

#include <span>
#include <string>
#include <string_view>

namespace tolvane {

struct ReparseTarget {
  // False for a kind of reparse point that names no target (nothing else is then set).
  bool names_target = false;
  // A symbolic link whose target is relative to the link's own folder.
  bool relative = false;
  // The target as the user would write it: a symbolic link's print name; a mount point's
  // print name, or its substitute name without the "\??\" prefix when it has none.
  std::u16string target;
};

// Decodes reparse data; false when they are malformed: cut short, or a name that lies
// outside them or has an odd number of bytes.
bool DecodeReparseData(std::span<const unsigned char> data, ReparseTarget* decoded);

// The target a link at `link` (written as the user wrote it, with '\' only) names, as the
// link-reading call hands it back: a relative one joined to the link's folder (see
// `JoinLinkTarget`), in WTF-8. False when the data are malformed.
bool LinkTargetFromReparseData(std::u16string_view link, std::span<const unsigned char> data,
                               bool* names_target, std::string* target);

}  // namespace tolvane

#endif  // TOLVANE_RT_PLATFORM_WINDOWS_REPARSE_DATA_H_
