// What a Windows link's reparse data names, decoded from the bytes the system hands back,
// apart from the calls that read them so that it can be tested anywhere. The bytes are the
// documented REPARSE_DATA_BUFFER, little-endian: a header (tag, data length, reserved),
// then a body whose names lie in a path buffer after it, each at an offset and of a length
// in bytes counted from the start of that buffer.

#ifndef TOLVANE_RT_PLATFORM_WINDOWS_REPARSE_DATA_H_
#define TOLVANE_RT_PLATFORM_WINDOWS_REPARSE_DATA_H_

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "rt/platform.h"

namespace tolvane {

struct ReparseTarget {
  // False for a kind of reparse point that names no target (nothing else is then set).
  bool names_target = false;
  // A symbolic link whose target is relative to the folder where the link lies.
  bool relative = false;
  // The target as the user would write it: the print name, or, where that is empty (it is
  // only informative), the substitute name, the real target, in the extended form where
  // the system stores it in its own ("\??\C:\d" gives "\\?\C:\d", "\??\UNC\s\h" gives
  // "\\?\UNC\s\h").
  std::u16string target;
};

// Decodes reparse data; false when they are malformed: cut short, or a name that lies
// outside them or has an odd number of bytes.
bool DecodeReparseData(std::span<const unsigned char> data, ReparseTarget* decoded);

// Finds the folder where a link really lies: its path as the system names that folder once
// every link on the way to it is followed, absolute, in the extended form. Gives 0, or the
// failure that kept it from being found.
using FindRealFolder = std::function<OsError(std::u16string* folder)>;

// The target a link names, as the link-reading call hands it back, in WTF-8: a relative
// one joined to the folder where the link really lies (see `JoinToFolder`), which
// `real_folder` is asked for then only. Gives 0, ERROR_INVALID_REPARSE_DATA for malformed
// data, or the failure of `real_folder`; *names_target and *target are set on success only.
OsError LinkTargetFromReparseData(std::span<const unsigned char> data,
                                  const FindRealFolder& real_folder, bool* names_target,
                                  std::string* target);

}  // namespace tolvane

#endif  // TOLVANE_RT_PLATFORM_WINDOWS_REPARSE_DATA_H_
