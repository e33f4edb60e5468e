// The memory the process's cgroups on Linux still let it take. The kernel grants memory
// lazily and ends a process whose cgroup goes over its limit, so a limit below what the
// program asks for is known only from these files, never from the allocation.

#ifndef TOLVANE_RT_PLATFORM_MEMORY_LIMIT_POSIX_H_
#define TOLVANE_RT_PLATFORM_MEMORY_LIMIT_POSIX_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// Gives a file's whole text, or nothing when it cannot be read.
using ReadTextFile = std::function<std::optional<std::string>(const std::string& path)>;

// The least room, in bytes, left under a limit along the process's memory cgroup and its
// parents, under cgroup v1 (memory.limit_in_bytes, memory.usage_in_bytes) and v2
// (memory.max, memory.current): a parent's limit binds its children too, and what every
// process under it uses counts against it. The inactive file cache (memory.stat) is left
// out of the use, since the kernel reclaims it before it ends anything. `cgroups` is the
// text of /proc/self/cgroup, `mounts` that of /proc/self/mountinfo. Nothing when no limit
// is set or none can be read.
std::optional<std::uint64_t> CgroupAvailableMemory(std::string_view cgroups,
                                                   std::string_view mounts,
                                                   const ReadTextFile& read_file);

// The same for this process, from its own files.
std::optional<std::uint64_t> ProcessCgroupAvailableMemory();

}  // namespace tolvane

#endif  // TOLVANE_RT_PLATFORM_MEMORY_LIMIT_POSIX_H_
