// The Windows path rules the file calls rest on, kept apart from the system calls so that
// they can be tested anywhere: how the program's bytes name a path, which form of a path
// the calls are handed, and how a link's relative target is joined to the folder where the
// link lies.
// Paths here use '\' only.

#ifndef TOLVANE_RT_PLATFORM_WINDOWS_PATHS_H_
#define TOLVANE_RT_PLATFORM_WINDOWS_PATHS_H_

#include <string>
#include <string_view>

namespace tolvane {

// A path's bytes, the user's UTF-16 text carried as WTF-8 (see rt/wtf8.h), back in UTF-16
// with every '/' turned into '\', still in the form the user wrote; false when the bytes
// are not WTF-8.
bool TypedWindowsPath(std::string_view path, std::u16string* wide);

// True for a path in the extended ("\\?\"), device ("\\.\") or NT ("\??\") form, which is
// handed to the system as it stands and never made absolute.
bool IsExtendedOrDevicePath(std::u16string_view path);

// The form of a path the file calls are handed: `typed` as the user wrote it while it is
// short enough, otherwise `absolute` (what GetFullPathNameW made of it) in the extended
// form, which has no length limit but takes only absolute paths with '\' and no "." or
// "..", as GetFullPathNameW gives them.
std::u16string PathForSystemCalls(std::u16string_view typed, std::u16string_view absolute);

// True when the last name of `path` holds '*' or '?': the directory search would take it
// for a pattern, where every other file call refuses it as an invalid name.
bool NamesAPattern(std::u16string_view path);

// The folder part of a path, with its closing separator; empty for a bare name.
std::u16string_view FolderOfPath(std::u16string_view path);

// A link's relative target joined to `folder`, the absolute path of the folder where the
// link really lies; a target that starts at a root stays on the folder's drive or share.
// "." and ".." are resolved here, by name, never above the folder's root, as the system
// resolves them in a link's target: in the extended form it would take them for names.
std::u16string JoinToFolder(std::u16string_view folder, std::u16string_view target);

}  // namespace tolvane

#endif  // TOLVANE_RT_PLATFORM_WINDOWS_PATHS_H_
