/*
 * Checks the arithmetic of RoomUnderJobLimits on hand-filled JobMemory values, so no real job
 * object is needed.
 */
#include "rt/platform/windows_job_memory.h"

#include <gtest/gtest.h>

#include <optional>

namespace tolvane {
namespace {

// Being 64 bits wide, it makes the products in the table 64-bit too.
constexpr std::uint64_t kMiB = 1 << 20;

struct RoomCase {
  // Fields a case doesn't name keep the defaults of JobMemory.
  const char* what;
  JobMemory job;
  // No value means no limit applies, which differs from 0, a limit already used up.
  std::optional<std::uint64_t> room;
};

// With both limits set, 64 - 5 = 59 MiB and 128 - 100 = 28 MiB, so 28 counts. With 70 MiB
// committed under a limit of 64, the result must stop at 0, where a plain unsigned subtraction
// would wrap to a huge room.
TEST(RoomUnderJobLimitsTest, IsWhatTheTighterLimitLeavesOfWhatIsCommitted) {
  const RoomCase cases[] = {
      {"no limit set", {.process_commit = 5 * kMiB}, std::nullopt},
      {"a process limit less this process's commit",
       {.process_limit = 64 * kMiB, .process_commit = 5 * kMiB}, 59 * kMiB},
      {"a job limit less what the job's processes commit",
       {.job_limit = 64 * kMiB, .process_commit = 5 * kMiB, .job_commit = 40 * kMiB}, 24 * kMiB},
      {"both: the tighter one counts",
       {.process_limit = 64 * kMiB, .job_limit = 128 * kMiB, .process_commit = 5 * kMiB,
        .job_commit = 100 * kMiB},
       28 * kMiB},
      {"the job's commit is at least this process's own",
       {.job_limit = 64 * kMiB, .process_commit = 30 * kMiB, .job_commit = 10 * kMiB},
       34 * kMiB},
      {"a job's commit that could not be read is taken at its peak",
       {.job_limit = 64 * kMiB, .process_commit = 5 * kMiB, .peak_job_commit = 50 * kMiB},
       14 * kMiB},
      {"this process's commit that could not be read is taken at its peak",
       {.process_limit = 64 * kMiB, .peak_process_commit = 20 * kMiB}, 44 * kMiB},
      {"more committed than the limit leaves no room",
       {.process_limit = 64 * kMiB, .process_commit = 70 * kMiB}, 0},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RoomUnderJobLimits(c.job), c.room);
  }
}

}  // namespace
}  // namespace tolvane
