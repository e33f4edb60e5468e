/*
 * Feeds CgroupAvailableMemory made-up text for the process's cgroup list, the mount table and the
 * cgroup files, and compares the room it reports. That room is limit less use, with the inactive
 * file cache not counted as use, and the least value wins among the process's cgroup and those
 * above it up to the mount's root. Rows cover both cgroup versions, alone and together.
 */
#include "rt/platform/memory_limit_posix.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace tolvane {
namespace {

struct LimitCase {
  const char* name;
  std::string cgroups;
  std::string mounts;
  // Keyed by full path. A file the row leaves out reads as missing; without a usage file the whole
  // limit counts as room, as in V1OwnLimit.
  std::map<std::string, std::string> files;
  std::optional<std::uint64_t> room;  // nothing: no limit
};

// The memory controller is on the second line, so taking the first cgroup mount would be wrong.
// That line also has a shared field before the dash, which the first lacks, so what follows the
// dash has no fixed field number. kCases copies these strings during its own initialisation, so
// they must stay defined above it.
const std::string kV1Mount =
    "32 31 0:29 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,nosuid shared:14 - cgroup cgroup rw,memory\n";
const std::string kV2Mount = "30 22 0:26 / /sys/fs/cgroup rw shared:4 - cgroup2 cgroup2 rw\n";
// What cgroup v1 shows where no limit is set: 2^63 less 4096. Both rows that use it have a lower
// limit at another level, which wins.
constexpr const char* kV1NoLimit = "9223372036854771712\n";

// In V2UseLessInactiveCacheCounts the use is 20971520 - 4194304 = 16777216, and 67108864 less that
// is 50331648. In V1UseUnderTheParentsLimitBinds the child has 9000 - 1000 = 8000 left but the
// parent 10000 - (7000 - 1000) = 4000; inactive_file in place of total_inactive_file would give
// 3900. Use above the limit gives 0, where a plain unsigned subtraction would wrap.
const LimitCase kCases[] = {
    {"V1OwnLimit", "5:cpu:/\n4:memory:/jobs/one\n0::/\n", kV1Mount,
     {{"/sys/fs/cgroup/memory/jobs/one/memory.limit_in_bytes", "67108864\n"},
      {"/sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", kV1NoLimit},
      {"/sys/fs/cgroup/memory/memory.limit_in_bytes", kV1NoLimit}},
     67108864},
    {"V1ParentLimitBindsTheChild", "4:memory:/jobs/one\n", kV1Mount,
     {{"/sys/fs/cgroup/memory/jobs/one/memory.limit_in_bytes", kV1NoLimit},
      {"/sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", "1048576\n"},
      {"/sys/fs/cgroup/memory/memory.limit_in_bytes", kV1NoLimit}},
     1048576},
    {"V1ControllerSharedWithOthers", "4:memory,hugetlb:/a\n",
     "35 31 0:32 / /mnt/cg rw - cgroup cgroup rw,hugetlb,memory\n",
     {{"/mnt/cg/a/memory.limit_in_bytes", "4096\n"}}, 4096},
    {"V2MaxIsNoLimit", "0::/user.slice/job\n", kV2Mount,
     {{"/sys/fs/cgroup/user.slice/job/memory.max", "max\n"},
      {"/sys/fs/cgroup/user.slice/memory.max", "max\n"}},
     std::nullopt},
    {"V2ParentLimit", "0::/user.slice/job\n", kV2Mount,
     {{"/sys/fs/cgroup/user.slice/job/memory.max", "max\n"},
      {"/sys/fs/cgroup/user.slice/memory.max", "2000000\n"}},
     2000000},
    // A container sees its own cgroup as the mount's root.
    {"V1MountRootedInTheProcessesCgroup", "4:memory:/docker/abc\n",
     "35 31 0:32 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n",
     {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "536870912\n"}}, 536870912},
    {"CgroupOutsideTheMountIsNotRead", "4:memory:/other\n",
     "35 31 0:32 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n",
     {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "4096\n"}}, std::nullopt},
    {"LowerOfBothHierarchies", "4:memory:/a\n0::/b\n", kV1Mount + kV2Mount,
     {{"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", "8192\n"},
      {"/sys/fs/cgroup/b/memory.max", "4096\n"}},
     4096},
    {"NoMemoryControllerMounted", "4:memory:/a\n", "32 31 0:29 / /c rw - cgroup cgroup rw,cpu\n",
     {}, std::nullopt},
    {"UnreadableValueIsNoLimit", "4:memory:/a\n", kV1Mount,
     {{"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", "lots\n"}}, std::nullopt},
    // What every process under a limit uses counts against it, less the inactive file
    // cache, which the kernel takes back before it ends anything.
    {"V2UseLessInactiveCacheCounts", "0::/job\n", kV2Mount,
     {{"/sys/fs/cgroup/job/memory.max", "67108864\n"},
      {"/sys/fs/cgroup/job/memory.current", "20971520\n"},
      {"/sys/fs/cgroup/job/memory.stat", "anon 12582912\nfile 8388608\ninactive_file 4194304\n"}},
     50331648},
    {"V1UseUnderTheParentsLimitBinds", "4:memory:/jobs/one\n", kV1Mount,
     {{"/sys/fs/cgroup/memory/jobs/one/memory.limit_in_bytes", "9000\n"},
      {"/sys/fs/cgroup/memory/jobs/one/memory.usage_in_bytes", "1000\n"},
      {"/sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", "10000\n"},
      {"/sys/fs/cgroup/memory/jobs/memory.usage_in_bytes", "7000\n"},
      {"/sys/fs/cgroup/memory/jobs/memory.stat", "inactive_file 900\ntotal_inactive_file 1000\n"}},
     4000},
    {"UseBeyondTheLimitLeavesNoRoom", "0::/job\n", kV2Mount,
     {{"/sys/fs/cgroup/job/memory.max", "4096\n"},
      {"/sys/fs/cgroup/job/memory.current", "8192\n"}},
     0},
};

class MemoryLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(MemoryLimitTest, LeastRoomAlongTheProcessesCgroups) {
  const LimitCase& c = GetParam();
  const auto read_file = [&c](const std::string& path) -> std::optional<std::string> {
    const auto it = c.files.find(path);
    if (it == c.files.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_EQ(CgroupAvailableMemory(c.cgroups, c.mounts, read_file), c.room);
}

// GoogleTest builds the test names from these, so they must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cgroups, MemoryLimitTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane
