#include "app/existing_file.h"

#include <algorithm>
#include <iterator>

namespace tolvane {
namespace {

// The Windows numbers of an entry that is not there: no such file (2), a path component
// that is missing or no directory (3), no such drive (15), no medium in it (21), no such
// network path or share (53, 67), and a name the system cannot take (87, 123, 161; 123
// is also a name with wildcard characters).
constexpr OsError kAbsentEntryErrors[] = {2, 3, 15, 21, 53, 67, 87, 123, 161};

#if !defined(_WIN32)
// Linux's attribute query, lstat, also says the entry is not there when the name is too
// long (206), a path component is a loop of links (1921), or the network or user-space
// file system holding it has gone (64): a listing of its directory could not find it
// either, and a vanished mount point would be listed as a file. On Windows these
// failures leave the decision to the directory listing.
constexpr OsError kAbsentEntryErrorsOfLstat[] = {64, 206, 1921};
#endif

bool IsIn(const auto& errors, OsError error) {
  return std::find(std::begin(errors), std::end(errors), error) != std::end(errors);
}

enum class Verdict { kNoFile, kFile, kLink };

// The entry itself, a link not followed. When its attributes cannot be read for a reason
// other than absence (access refused, the file in use), the directory listing decides.
Verdict JudgeEntry(Platform& platform, const std::string& path) {
  FileAttributes attributes;
  const OsError error = platform.GetFileAttributes(path, &attributes);
  if (error != 0) {
    if (IsAbsentEntryError(error)) return Verdict::kNoFile;
    FileAttributes listed;
    if (platform.FindDirectoryEntry(path, &listed) != 0) return Verdict::kNoFile;
    return listed.is_directory ? Verdict::kNoFile : Verdict::kFile;
  }
  if (attributes.is_directory) return Verdict::kNoFile;
  return attributes.is_link ? Verdict::kLink : Verdict::kFile;
}

// A link counts by its target, which must be listed in its directory; a target that is
// itself a link counts by its own attributes.
bool JudgeLink(Platform& platform, const std::string& path) {
  bool names_target = false;
  std::string target;
  if (platform.ReadLinkTarget(path, &names_target, &target) != 0) return false;
  if (!names_target) return true;
  FileAttributes listed;
  if (platform.FindDirectoryEntry(target, &listed) != 0) return false;
  return JudgeEntry(platform, target) != Verdict::kNoFile;
}

}  // namespace

bool IsAbsentEntryError(OsError error) {
#if !defined(_WIN32)
  if (IsIn(kAbsentEntryErrorsOfLstat, error)) return true;
#endif
  return IsIn(kAbsentEntryErrors, error);
}

bool IsExistingFile(Platform& platform, const std::string& path) {
  switch (JudgeEntry(platform, path)) {
    case Verdict::kNoFile: return false;
    case Verdict::kFile: return true;
    case Verdict::kLink: return JudgeLink(platform, path);
  }
  return false;
}

}  // namespace tolvane
