#include "rt/existing_file.h"

#include <algorithm>
#include <iterator>

#include "rt/os_error.h"

namespace tolvane {
namespace {

// The failures that mean an entry is not there, on every system: no such file, a path
// component that is missing or no directory, no such drive, no medium in it, no such
// network path or share, and a name the system cannot take (an invalid name is also one
// with wildcard characters).
constexpr OsError kAbsentEntryErrors[] = {
    kErrorFileNotFound, kErrorPathNotFound, kErrorInvalidDrive,
    kErrorNotReady,     kErrorBadNetPath,   kErrorBadNetName,
    kErrorInvalidParameter, kErrorInvalidName, kErrorBadPathname,
};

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
    if (IsAbsentEntryError(platform, error)) return Verdict::kNoFile;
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

bool IsAbsentEntryError(Platform& platform, OsError error) {
  return IsIn(kAbsentEntryErrors, error) || IsIn(platform.MoreAbsentEntryErrors(), error);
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
