// Copies to and from real file systems (ext4, XFS, Btrfs through the kernel; exFAT, NTFS
// and FAT32 through their FUSE drivers) on a disk that fails as a real one does
// (tests/e2e/rigs/loop_disk.h): read and write errors from nbdkit's error filter, a bad sector
// under a chosen byte of the source (the ddrescue filter's map), a slow disk (the delay
// filter) and the disk pulled in the middle of a copy (the server killed).
//
// After every run: it ended within its time limit, with status 0 (or 1 with the no-source
// line, where the source's medium failed) and lines that fit what failed; what the
// destination holds, read after the disk was plugged in again, is a beginning of the
// source, and a verdict was true. Then, the fault cleared and the medium mounted afresh
// (so that nothing is read from a cache), the next run ends 完了 with the destination equal
// to the source. No run may say 完了 while the destination differs from the source.
//
// Each file system gets a fixed series, one run of each fault; TOLVANE_MEDIA_RUNS=N runs N
// runs a file system and TOLVANE_MEDIA_SEED=S another series. Each run prints its seed.

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "e2e/rigs/disk_file_system.h"
#include "e2e/runner/fault_campaign.h"
#include "e2e/rigs/media_run.h"
#include "e2e/runner/wine.h"

namespace tolvane::e2e {
namespace {

struct MediumCase {
  const char* name;
  const FileSystemKind& (*kind)();
};

const MediumCase kMedia[] = {
    {"Ext4", Ext4}, {"Xfs", Xfs},   {"Btrfs", Btrfs},
    {"ExFat", ExFat}, {"Ntfs", Ntfs}, {"Fat32", Fat32},
};

class MediaCampaignTest : public MediaRunTest,
                          public ::testing::WithParamInterface<MediumCase> {
 protected:
  // Runs the kind's series of `runs` runs (or TOLVANE_MEDIA_RUNS) from the seed
  // TOLVANE_MEDIA_SEED, and prints each run and the totals.
  void RunSeries(const FileSystemKind& kind, std::uint64_t runs) {
    const std::uint64_t series = CampaignSetting("TOLVANE_MEDIA_SEED", 20261217);
    runs = CampaignSetting("TOLVANE_MEDIA_RUNS", runs);
    std::printf("%s series: seed %llu, %llu runs (TOLVANE_MEDIA_SEED, TOLVANE_MEDIA_RUNS)\n",
                kind.name, static_cast<unsigned long long>(series),
                static_cast<unsigned long long>(runs));
    MediaTally tally;
    for (std::uint64_t i = 0; i < runs; ++i) {
      const std::uint64_t seed = series + i;
      // The fault is the seed's, so that a run repeated alone is the same run.
      const MediaPlan plan = PlanMediaRun(seed, static_cast<MediaFault>(seed % kMediaFaultKinds));
      const std::string what = std::string(kind.name) + " run seed " + std::to_string(seed) +
                               ": " + Describe(plan);
      SCOPED_TRACE(what + " (TOLVANE_MEDIA_SEED=" + std::to_string(seed) +
                   " TOLVANE_MEDIA_RUNS=1)");
      if (plan.fault == MediaFault::kReadErrors && kind.untrue_reads_under_read_errors) {
        std::printf("%s; skipped: %s\n", what.c_str(), kind.untrue_reads_under_read_errors);
        tally.Skip();
        continue;
      }
      const MediaOutcome outcome = RunOnMedium(kind, plan);
      std::printf("%s; %d faults; status %d%s\n", what.c_str(), outcome.injected,
                  outcome.status,
                  outcome.lost ? "; the file system lost the destination beyond its repair" : "");
      std::fflush(stdout);
      tally.Add(plan, outcome);
      if (HasFailure()) return;
    }
    std::printf("%s campaign: %s\n", kind.name, tally.Summary().c_str());
  }
};

// Against this machine's release build alone, as the other campaigns: the kernel paths it
// tries are the same for every Linux build, and the series stays short.
class ReleaseBuildMediaCampaignTest : public MediaCampaignTest {};

TEST_P(ReleaseBuildMediaCampaignTest, EveryFaultLeavesABeginningAndATrueLineAndARerunCompletes) {
  const FileSystemKind& kind = GetParam().kind();
  if (const std::string why = MediaUnavailable(kind); !why.empty()) GTEST_SKIP() << why;
  RunSeries(kind, kMediaFaultKinds);
}

INSTANTIATE_TEST_SUITE_P(ReleaseBuild, ReleaseBuildMediaCampaignTest, ::testing::ValuesIn(kMedia),
                         [](const auto& info) { return std::string(info.param.name); });

// The Windows build under Wine, with the exFAT or NTFS mount as a drive of its own (a link
// in the Wine prefix's dosdevices folder): the formats of sticks and of Windows disks.
class WindowsMediaCampaignTest : public MediaCampaignTest {
 protected:
  void TearDown() override {
    if (!drive_link_.empty()) unlink(drive_link_.c_str());
  }

  // Makes the medium drive `letter` of the runs' Wine prefix.
  void MapDrive(char letter) {
    const std::string prefix = PrepareWine(ProgramCommand(), {}).at("WINEPREFIX");
    drive_link_ = prefix + "/dosdevices/" + std::string(1, letter) + ":";
    unlink(drive_link_.c_str());
    ASSERT_EQ(symlink(Path("medium").c_str(), drive_link_.c_str()), 0) << drive_link_;
    drive_letter_ = static_cast<char>(std::toupper(letter));
  }

  std::string drive_link_;
};

const MediumCase kWindowsMedia[] = {{"ExFat", ExFat}, {"Ntfs", Ntfs}};

TEST_P(WindowsMediaCampaignTest, EveryFaultLeavesABeginningAndATrueLineAndARerunCompletes) {
  const FileSystemKind& kind = GetParam().kind();
  if (const std::string why = MediaUnavailable(kind); !why.empty()) GTEST_SKIP() << why;
  // A letter for each kind, so that both series may run at once in one prefix.
  MapDrive(&kind == &ExFat() ? 'e' : 'n');
  RunSeries(kind, kMediaFaultKinds);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsMediaCampaignTest, ::testing::ValuesIn(kWindowsMedia),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane::e2e
