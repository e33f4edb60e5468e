// The room a Windows job object leaves the process under its memory limits, worked out from
// the numbers the system gives, apart from the calls that read them so that it can be
// tested anywhere.
//
// A job limits the memory its processes commit: each process's own (the process limit) and
// all of theirs together (the job limit). Windows refuses a commit past a limit rather than
// ending the process, but a buffer that takes what is left would leave none for the
// program's own later needs (a stack page, the text of its lines), which would then fail
// where nothing can report them. So the room is what the tighter limit still allows.

#ifndef TOLVANE_RT_PLATFORM_WINDOWS_JOB_MEMORY_H_
#define TOLVANE_RT_PLATFORM_WINDOWS_JOB_MEMORY_H_

#include <cstdint>
#include <optional>

namespace tolvane {

// What the job says of its limits and what is committed under them now, in bytes.
struct JobMemory {
  std::optional<std::uint64_t> process_limit = std::nullopt;  // JOB_OBJECT_LIMIT_PROCESS_MEMORY
  std::optional<std::uint64_t> job_limit = std::nullopt;      // JOB_OBJECT_LIMIT_JOB_MEMORY
  // This process's commit charge, when it could be read.
  std::optional<std::uint64_t> process_commit = std::nullopt;
  // The commit charge of every process in the job added up, when each could be read.
  std::optional<std::uint64_t> job_commit = std::nullopt;
  // The job's peaks (PeakProcessMemoryUsed, PeakJobMemoryUsed): never below what is
  // committed now, they stand in for a figure that could not be read.
  std::uint64_t peak_process_commit = 0;
  std::uint64_t peak_job_commit = 0;
};

// The bytes the process can still commit before the tighter of the job's limits; nothing
// when the job sets neither.
std::optional<std::uint64_t> RoomUnderJobLimits(const JobMemory& job);

}  // namespace tolvane

#endif  // TOLVANE_RT_PLATFORM_WINDOWS_JOB_MEMORY_H_
