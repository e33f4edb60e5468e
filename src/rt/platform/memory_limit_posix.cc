#include "rt/platform/memory_limit_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

namespace tolvane {
namespace {

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool Contains(const std::vector<std::string_view>& parts, std::string_view wanted) {
  for (const std::string_view part : parts) {
    if (part == wanted) return true;
  }
  return false;
}

// Where one hierarchy is mounted: the cgroup the mount shows (its root inside the
// hierarchy) and the folder it shows it at.
struct Mount {
  std::string_view root;
  std::string_view point;
};

// The mount of the hierarchy that holds the memory controller under v1 (`version` 1), or
// of the unified hierarchy (`version` 2).
std::optional<Mount> FindMount(std::string_view mounts, int version) {
  for (const std::string_view line : Split(mounts, '\n')) {
    const std::vector<std::string_view> fields = Split(line, ' ');
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 3 >= fields.size()) continue;
    const std::string_view type = fields[dash + 1];
    const bool wanted = version == 2 ? type == "cgroup2"
                                     : type == "cgroup" &&
                                           Contains(Split(fields[dash + 3], ','), "memory");
    if (wanted) return Mount{fields[3], fields[4]};
  }
  return std::nullopt;
}

// The process's cgroup path in the v1 hierarchy with the memory controller, or in v2's.
std::optional<std::string_view> FindCgroupPath(std::string_view cgroups, int version) {
  for (const std::string_view line : Split(cgroups, '\n')) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const bool wanted = version == 2 ? line.substr(0, first) == "0" && controllers.empty()
                                     : Contains(Split(controllers, ','), "memory");
    if (wanted) return line.substr(second + 1);
  }
  return std::nullopt;
}

// A limit file's value: bytes, or nothing for "max" and anything unreadable.
std::optional<std::uint64_t> ParseLimit(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// One value of a memory.stat file ("inactive_file 1234"), or nothing.
std::optional<std::uint64_t> StatValue(std::string_view stat, std::string_view key) {
  for (const std::string_view line : Split(stat, '\n')) {
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ') {
      return ParseLimit(line.substr(key.size() + 1));
    }
  }
  return std::nullopt;
}

// The files of one hierarchy's version.
struct CgroupFiles {
  const char* limit;
  const char* usage;
  const char* reclaimable;  // the memory.stat key of the inactive file cache
};
constexpr CgroupFiles kV1Files{"/memory.limit_in_bytes", "/memory.usage_in_bytes",
                               "total_inactive_file"};
constexpr CgroupFiles kV2Files{"/memory.max", "/memory.current", "inactive_file"};

// The room left under one folder's limit, or nothing when it sets none. A use that cannot
// be read counts as none: the limit alone still binds.
std::optional<std::uint64_t> RoomUnder(const std::string& folder, const CgroupFiles& files,
                                       const ReadTextFile& read_file) {
  const std::optional<std::string> limit_text = read_file(folder + files.limit);
  if (!limit_text) return std::nullopt;
  const std::optional<std::uint64_t> limit = ParseLimit(*limit_text);
  if (!limit) return std::nullopt;
  std::uint64_t used = 0;
  if (const std::optional<std::string> usage = read_file(folder + files.usage)) {
    used = ParseLimit(*usage).value_or(0);
  }
  if (const std::optional<std::string> stat = read_file(folder + "/memory.stat")) {
    used -= std::min(used, StatValue(*stat, files.reclaimable).value_or(0));
  }
  return *limit - std::min(*limit, used);
}

// The least room in one hierarchy: the process's own folder and each parent up to the
// mount's root.
std::optional<std::uint64_t> LeastRoomInHierarchy(std::string_view cgroups,
                                                  std::string_view mounts, int version,
                                                  const ReadTextFile& read_file) {
  const std::optional<Mount> mount = FindMount(mounts, version);
  const std::optional<std::string_view> path = FindCgroupPath(cgroups, version);
  if (!mount || !path) return std::nullopt;
  // Below the mount's root only; a cgroup outside what the mount shows cannot be read.
  std::string_view below = *path;
  if (mount->root != "/") {
    if (!below.starts_with(mount->root)) return std::nullopt;
    below.remove_prefix(mount->root.size());
    if (!below.empty() && below.front() != '/') return std::nullopt;
  }
  const CgroupFiles& files = version == 2 ? kV2Files : kV1Files;
  std::optional<std::uint64_t> least;
  for (;;) {
    std::string folder(mount->point);
    if (below != "/") folder += below;
    const std::optional<std::uint64_t> room = RoomUnder(folder, files, read_file);
    if (room && (!least || *room < *least)) least = room;
    if (below.empty() || below == "/") return least;
    below = below.substr(0, below.rfind('/'));
  }
}

}  // namespace

std::optional<std::uint64_t> CgroupAvailableMemory(std::string_view cgroups,
                                                   std::string_view mounts,
                                                   const ReadTextFile& read_file) {
  std::optional<std::uint64_t> least;
  for (const int version : {1, 2}) {
    const std::optional<std::uint64_t> room =
        LeastRoomInHierarchy(cgroups, mounts, version, read_file);
    if (room && (!least || *room < *least)) least = room;
  }
  return least;
}

std::optional<std::uint64_t> ProcessCgroupAvailableMemory() {
  // Plain reads, never a stream: a failed read must mean "no limit known", while the C++
  // library's file streams answer some read failures by throwing a failure of their own.
  const ReadTextFile read_file = [](const std::string& path) -> std::optional<std::string> {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n == -1 && errno == EINTR) continue;
      if (n <= 0) {
        close(fd);
        if (n == -1) return std::nullopt;
        return text;
      }
      text.append(chunk, static_cast<std::size_t>(n));
    }
  };
  const std::optional<std::string> cgroups = read_file("/proc/self/cgroup");
  const std::optional<std::string> mounts = read_file("/proc/self/mountinfo");
  if (!cgroups || !mounts) return std::nullopt;
  return CgroupAvailableMemory(*cgroups, *mounts, read_file);
}

}  // namespace tolvane
