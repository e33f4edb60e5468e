#include "rt/platform/windows_paths.h"

#include <algorithm>
#include <vector>

#include "rt/wtf8.h"

namespace tolvane {
namespace {

constexpr std::u16string_view kExtendedPrefix = u"\\\\?\\";
constexpr std::u16string_view kDevicePrefix = u"\\\\.\\";
constexpr std::u16string_view kNtPrefix = u"\\??\\";
constexpr std::u16string_view kExtendedUncPrefix = u"\\\\?\\UNC\\";
constexpr std::u16string_view kUncPrefix = u"\\\\";

// A path's own record holds 255 units; a longer one is never cut short.
constexpr std::size_t kLongestTypedPath = 255;
// The plain form is limited to MAX_PATH units, its terminating zero included, once the
// system has made it absolute; the extended form has no such limit.
constexpr std::size_t kLongestPlainAbsolutePath = 259;

// The end of the first component that starts at `from` (the separator after it, or the
// end of the path).
std::size_t ComponentEnd(std::u16string_view path, std::size_t from) {
  const std::size_t separator = path.find(u'\\', from);
  return separator == std::u16string_view::npos ? path.size() : separator;
}

// The end of the "server\share" that starts at `from`.
std::size_t ShareEnd(std::u16string_view path, std::size_t from) {
  const std::size_t server_end = ComponentEnd(path, from);
  return server_end == path.size() ? server_end : ComponentEnd(path, server_end + 1);
}

// How much of a path names its root: "\\?\UNC\server\share", "\\?\C:" (or the volume
// after the prefix), "\\server\share", "C:"; 0 for a path without one.
std::size_t RootLength(std::u16string_view path) {
  if (path.starts_with(kExtendedUncPrefix)) return ShareEnd(path, kExtendedUncPrefix.size());
  if (IsExtendedOrDevicePath(path)) return ComponentEnd(path, kExtendedPrefix.size());
  if (path.starts_with(kUncPrefix)) return ShareEnd(path, kUncPrefix.size());
  return path.size() >= 2 && path[1] == u':' ? 2 : 0;
}

// The names of a path between its separators, empty ones left out.
std::vector<std::u16string_view> Names(std::u16string_view path) {
  std::vector<std::u16string_view> names;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = ComponentEnd(path, start);
    if (end > start) names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace

bool TypedWindowsPath(std::string_view path, std::u16string* wide) {
  if (!Utf16FromWtf8(path, wide)) return false;
  std::replace(wide->begin(), wide->end(), u'/', u'\\');
  return true;
}

bool IsExtendedOrDevicePath(std::u16string_view path) {
  return path.starts_with(kExtendedPrefix) || path.starts_with(kDevicePrefix) ||
         path.starts_with(kNtPrefix);
}

std::u16string PathForSystemCalls(std::u16string_view typed, std::u16string_view absolute) {
  if (typed.size() <= kLongestTypedPath && absolute.size() <= kLongestPlainAbsolutePath) {
    return std::u16string(typed);
  }
  if (IsExtendedOrDevicePath(absolute)) return std::u16string(absolute);
  if (absolute.starts_with(kUncPrefix)) {
    return std::u16string(kExtendedUncPrefix) + std::u16string(absolute.substr(2));
  }
  return std::u16string(kExtendedPrefix) + std::u16string(absolute);
}

bool NamesAPattern(std::u16string_view path) {
  // After the last separator, or the whole path when it has none.
  const std::u16string_view name = path.substr(path.find_last_of(u'\\') + 1);
  return name.find_first_of(u"*?") != std::u16string_view::npos;
}

std::u16string_view FolderOfPath(std::u16string_view path) {
  const std::size_t separator = path.find_last_of(u"\\:");
  return separator == std::u16string_view::npos ? std::u16string_view()
                                                 : path.substr(0, separator + 1);
}

std::u16string JoinToFolder(std::u16string_view folder, std::u16string_view target) {
  const std::size_t root = RootLength(folder);
  std::vector<std::u16string_view> names;
  if (!target.starts_with(u'\\')) names = Names(folder.substr(root));
  for (const std::u16string_view name : Names(target)) {
    if (name == u"..") {
      if (!names.empty()) names.pop_back();
    } else if (name != u".") {
      names.push_back(name);
    }
  }
  std::u16string joined(folder.substr(0, root));
  for (const std::u16string_view name : names) {
    joined += u'\\';
    joined += name;
  }
  if (names.empty()) joined += u'\\';
  return joined;
}

}  // namespace tolvane
