#include "rt/platform/windows_job_memory.h"

#include <algorithm>

namespace tolvane {
namespace {

std::uint64_t RoomUnder(std::uint64_t limit, std::uint64_t used) {
  return limit - std::min(limit, used);
}

}  // namespace

std::optional<std::uint64_t> RoomUnderJobLimits(const JobMemory& job) {
  // What is in use is what the limit counts: memory committed, whether touched or not. A
  // figure that cannot be read is taken at its peak, so that the room is never overstated.
  const std::uint64_t process_commit = job.process_commit.value_or(job.peak_process_commit);
  std::optional<std::uint64_t> room;
  if (job.process_limit) room = RoomUnder(*job.process_limit, process_commit);
  if (job.job_limit) {
    // The job's commit includes this process's own.
    const std::uint64_t job_commit =
        std::max(job.job_commit.value_or(job.peak_job_commit), process_commit);
    const std::uint64_t job_room = RoomUnder(*job.job_limit, job_commit);
    room = room ? std::min(*room, job_room) : job_room;
  }
  return room;
}

}  // namespace tolvane
