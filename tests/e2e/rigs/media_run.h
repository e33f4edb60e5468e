// One run of the media campaign, and the steps the tests on real media share: a file
// system of one kind made on an image, put on a disk that fails (tests/e2e/rigs/loop_disk.h)
// and mounted in the test's folder; a file put on it through a healthy disk; the disk
// plugged in again after a fault (a new server, file and loop device on the same image,
// the file system's own repair, a fresh mount).
//
// A run picks where the medium is (under the source or the destination), what fails and
// how, from its seed; it runs the copy once with the fault, checks the run and what the
// medium holds once plugged in again, and runs the copy once more without the fault.

#ifndef TOLVANE_TESTS_E2E_MEDIA_RUN_H_
#define TOLVANE_TESTS_E2E_MEDIA_RUN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/rigs/disk_file_system.h"
#include "e2e/runner/fault_campaign.h"
#include "e2e/rigs/loop_disk.h"

namespace tolvane::e2e {

// What fails: the first four under a source on the medium, the others under a destination.
enum class MediaFault {
  kReadErrors,          // the error filter fails reads at a rate
  kBadSector,           // one sector under a chosen byte of the source cannot be read
  kSlowReads,           // the delay filter slows every read
  kPulledSource,        // the server is killed in the middle of the copy
  kWriteErrors,         // the error filter fails writes at a rate
  kSlowWrites,          // the delay filter slows every write
  kPulledDestination,   // the server is killed in the middle of the copy
};
inline constexpr int kMediaFaultKinds = 7;

struct MediaPlan {
  std::uint64_t seed;
  MediaFault fault;
  std::int64_t size;     // the source's
  int buffer;
  std::int64_t before;   // the destination's size at the start; -1: absent
  std::string error;     // the error the filter sends
  int percent;           // how many requests fail
  int delay_ms;          // each request's delay
  std::int64_t at;       // the bad sector's offset in the source, or the copy's size at a pull
};

MediaPlan PlanMediaRun(std::uint64_t seed, MediaFault fault);
std::string Describe(const MediaPlan& plan);

struct MediaOutcome {
  int injected = 0;  // faults the server sent or the test caused
  int status = -1;   // the faulted run's
  bool lost = false;  // the file system lost the destination beyond its repair
};

// Counts a series' runs and faults by kind, for its closing line.
class MediaTally {
 public:
  void Add(const MediaPlan& plan, const MediaOutcome& outcome);
  void Skip() { ++skipped_; }
  std::string Summary() const;

 private:
  int runs_[kMediaFaultKinds] = {};
  int injected_[kMediaFaultKinds] = {};
  int lost_ = 0;
  int skipped_ = 0;
};

// A run of the program with a time limit, so that a hang fails the test.
RunOptions TimedRun();
// Waits up to 30 s for `path` to hold at least `bytes`.
void AwaitSize(const std::string& path, std::int64_t bytes);

// Why this machine cannot put `kind` on a failing disk, or "".
std::string MediaUnavailable(const FileSystemKind& kind);

class MediaRunTest : public FaultCampaignTest {
 protected:
  // The run `plan` on `kind`, checked as the campaign checks every run.
  MediaOutcome RunOnMedium(const FileSystemKind& kind, const MediaPlan& plan);

  // Makes a fresh file system of `kind` on the image; false (and a failure) when it fails.
  bool Format(const FileSystemKind& kind);
  // Plugs the image in with the server's `filters` and `parameters` and mounts it.
  bool PlugMedium(const FileSystemKind& kind, const std::vector<std::string>& filters = {},
                  const std::vector<std::string>& parameters = {}, bool read_only = false);
  // Unmounts (at once where the disk is gone) and unplugs.
  void UnplugMedium();
  // Plugs the image in again on a healthy disk, mends it with the kind's repair and
  // mounts it afresh.
  bool ReplugMedium(const FileSystemKind& kind);
  // Writes `bytes` as `name` on the medium through a healthy disk, then unplugs it.
  bool PutOnMedium(const FileSystemKind& kind, const std::string& name, const std::string& bytes);
  // A file on the mounted medium, as the test reads it and as the program is told it.
  std::string OnMedium(const std::string& name) const { return Path("medium/" + name); }
  std::string MediumArgument(const std::string& name) const;
  // True when `path` is listed on the medium but cannot be looked at.
  static bool LostOnMedium(const std::string& path);

  LoopDisk disk_{dir_, "disk"};
  MountedFileSystem medium_;
  // Where the Windows build sees the medium as a drive of its own: its letter.
  char drive_letter_ = '\0';

 private:
  // The copy of `source_bytes` from `source` to `dest` (as the program names them) with the
  // plan's fault; returns how many faults were injected.
  int FaultedRun(const FileSystemKind& kind, const MediaPlan& plan,
                 const std::string& source_bytes, const std::string& source,
                 const std::string& dest, RunResult* run);
  int PulledRun(const MediaPlan& plan, const std::string& source, const std::string& dest,
                const std::string& watched, RunResult* run);
  std::string BadSectorMap(const std::string& source, std::int64_t at);
  void ExpectNothingClaimedOverALostFile(const RunResult& faulted,
                                         const std::string& source_argument,
                                         const std::string& dest,
                                         const std::string& dest_argument, int buffer);
};

}  // namespace tolvane::e2e

#endif  // TOLVANE_TESTS_E2E_MEDIA_RUN_H_
