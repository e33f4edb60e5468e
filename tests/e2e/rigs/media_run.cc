#include "e2e/rigs/media_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>

#include "e2e/runner/child_process.h"

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

const char* const kFaultNames[kMediaFaultKinds] = {
    "read errors", "bad sector", "slow reads", "pulled under the source",
    "write errors", "slow writes", "pulled under the destination"};

// The errors an NBD server can send.
const char* const kServerErrors[] = {"EIO", "ENOMEM", "EINVAL", "ENOSPC", "EPERM", "ESHUTDOWN"};

bool UnderDestination(MediaFault fault) { return fault >= MediaFault::kWriteErrors; }

bool Pulled(MediaFault fault) {
  return fault == MediaFault::kPulledSource || fault == MediaFault::kPulledDestination;
}

std::int64_t Between(std::mt19937_64& random, std::int64_t low, std::int64_t high) {
  return std::uniform_int_distribution<std::int64_t>(low, std::max(low, high))(random);
}

// Where `bytes` first lie in the file `image`, or -1: read in large pieces that overlap
// by less than the bytes sought.
std::int64_t FindInFile(const std::string& image, const std::string& bytes) {
  const int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return -1;
  std::string piece(std::size_t{16} << 20, '\0');
  std::int64_t piece_at = 0;
  std::size_t kept = 0;  // bytes at the front of the piece carried over from the last one
  std::int64_t found = -1;
  for (ssize_t n; found < 0 && (n = read(fd, piece.data() + kept, piece.size() - kept)) > 0;) {
    const std::size_t filled = kept + static_cast<std::size_t>(n);
    if (const void* at = memmem(piece.data(), filled, bytes.data(), bytes.size())) {
      found = piece_at + (static_cast<const char*>(at) - piece.data());
    }
    kept = std::min(filled, bytes.size() - 1);
    std::memmove(piece.data(), piece.data() + filled - kept, kept);
    piece_at += static_cast<std::int64_t>(filled - kept);
  }
  close(fd);
  return found;
}

std::string Hex(std::int64_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

}  // namespace

MediaPlan PlanMediaRun(std::uint64_t seed, MediaFault fault) {
  std::mt19937_64 random(seed);
  MediaPlan plan{};
  plan.seed = seed;
  plan.fault = fault;
  plan.buffer = static_cast<int>(std::exp2(Between(random, 12, 17)));
  // A pull needs room after it: more than a block and the kernel's read-ahead.
  plan.size = Pulled(fault) ? Between(random, 3 << 20, 6 << 20) : Between(random, 1 << 19, 3 << 20);
  plan.before = random() % 2 == 0 ? -1 : Between(random, 0, plan.size / 4);
  plan.error = kServerErrors[random() % std::size(kServerErrors)];
  plan.percent = static_cast<int>(Between(random, 10, 70));
  plan.delay_ms = static_cast<int>(Between(random, 1, 20));
  const std::int64_t start = std::max<std::int64_t>(plan.before, 0);
  if (fault == MediaFault::kBadSector) plan.at = Between(random, start, plan.size - 512);
  if (fault == MediaFault::kPulledSource) {
    plan.at = Between(random, start + plan.buffer, plan.size - (1 << 20));
  }
  if (fault == MediaFault::kPulledDestination) {
    plan.at = Between(random, start + plan.buffer, plan.size);
  }
  return plan;
}

std::string Describe(const MediaPlan& plan) {
  std::string what = kFaultNames[static_cast<int>(plan.fault)];
  switch (plan.fault) {
    case MediaFault::kReadErrors:
    case MediaFault::kWriteErrors:
      what += " (" + plan.error + " at " + std::to_string(plan.percent) + "%)";
      break;
    case MediaFault::kSlowReads:
    case MediaFault::kSlowWrites:
      what += " (" + std::to_string(plan.delay_ms) + " ms a request)";
      break;
    case MediaFault::kBadSector:
    case MediaFault::kPulledSource:
    case MediaFault::kPulledDestination:
      what += " (at " + std::to_string(plan.at) + ")";
      break;
  }
  return what + ", source " + std::to_string(plan.size) + " bytes, buffer " +
         std::to_string(plan.buffer) + ", destination " +
         (plan.before < 0 ? "absent" : std::to_string(plan.before) + " bytes");
}

void MediaTally::Add(const MediaPlan& plan, const MediaOutcome& outcome) {
  ++runs_[static_cast<int>(plan.fault)];
  injected_[static_cast<int>(plan.fault)] += outcome.injected;
  if (outcome.lost) ++lost_;
}

std::string MediaTally::Summary() const {
  std::string text;
  for (int kind = 0; kind < kMediaFaultKinds; ++kind) {
    if (runs_[kind] == 0) continue;
    text += (text.empty() ? "" : ", ") + std::to_string(runs_[kind]) + " " +
            kFaultNames[kind] + " (" + std::to_string(injected_[kind]) + " faults)";
  }
  if (lost_ > 0) text += "; " + std::to_string(lost_) + " destinations the file system lost";
  if (skipped_ > 0) text += "; " + std::to_string(skipped_) + " runs skipped";
  return text;
}

std::string MediaUnavailable(const FileSystemKind& kind) {
  if (const std::string why = LoopDisk::Unavailable(); !why.empty()) return why;
  return Unavailable(kind);
}

RunOptions TimedRun() {
  RunOptions options;
  options.time_limit = std::chrono::seconds(60);
  return options;
}

void AwaitSize(const std::string& path, std::int64_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (SizeOf(path) < bytes && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
}

std::string MediaRunTest::MediumArgument(const std::string& name) const {
  if (drive_letter_ == '\0') return "medium/" + name;
  return std::string(1, drive_letter_) + ":\\" + name;
}

bool MediaRunTest::Format(const FileSystemKind& kind) {
  const std::string why = MakeFileSystem(kind, Path("image"));
  EXPECT_EQ(why, "");
  return why.empty();
}

bool MediaRunTest::PlugMedium(const FileSystemKind& kind, const std::vector<std::string>& filters,
                              const std::vector<std::string>& parameters, bool read_only) {
  std::string why = disk_.Plug(Path("image"), filters, parameters,
                               read_only ? NbdDrive::Access::kReadOnly
                                         : NbdDrive::Access::kReadWrite);
  if (why.empty()) why = medium_.Mount(kind, disk_.Device(), Path("medium"), read_only);
  EXPECT_EQ(why, "");
  return why.empty();
}

void MediaRunTest::UnplugMedium() {
  medium_.Unmount();
  disk_.Unplug();
}

bool MediaRunTest::ReplugMedium(const FileSystemKind& kind) {
  UnplugMedium();
  if (const std::string why = disk_.Plug(Path("image")); !why.empty()) {
    ADD_FAILURE() << why;
    return false;
  }
  if (!kind.repair.empty()) {
    std::vector<std::string> repair = kind.repair;
    repair.push_back(disk_.Device());
    RunQuietly(repair);
  }
  const std::string why = medium_.Mount(kind, disk_.Device(), Path("medium"));
  EXPECT_EQ(why, "") << "the medium does not mount after the repair";
  return why.empty();
}

bool MediaRunTest::PutOnMedium(const FileSystemKind& kind, const std::string& name,
                               const std::string& bytes) {
  if (!PlugMedium(kind)) return false;
  WriteFile(OnMedium(name), bytes);
  const bool written = SizeOf(OnMedium(name)) == static_cast<std::int64_t>(bytes.size());
  UnplugMedium();
  EXPECT_TRUE(written) << name << " could not be put on the medium";
  return written;
}

// A map for the ddrescue filter that marks the sector holding the source's byte `at` as
// unreadable: found on the image by its bytes, which the file system stores unchanged.
std::string MediaRunTest::BadSectorMap(const std::string& source, std::int64_t at) {
  const std::int64_t sector = at & ~std::int64_t{511};
  const std::int64_t device_at = FindInFile(Path("image"), source.substr(sector, 512));
  if (device_at < 0) return "";
  const std::int64_t image_size = SizeOf(Path("image"));
  WriteFile("bad-sector.map",
            "# the sector under byte " + std::to_string(at) + " of the source\n0x0 +\n" +
                "0x0 " + Hex(device_at) + " +\n" + Hex(device_at) + " 0x200 -\n" +
                Hex(device_at + 512) + " " + Hex(image_size - device_at - 512) + " +\n");
  return Path("bad-sector.map");
}

int MediaRunTest::PulledRun(const MediaPlan& plan, const std::string& source,
                            const std::string& dest, const std::string& watched,
                            RunResult* run) {
  StartedRun started = Start({source, dest, std::to_string(plan.buffer)}, TimedRun());
  AwaitSize(watched, plan.at);
  // Held while the server dies, so that the pull lands in the middle of the copy.
  kill(started.pid, SIGSTOP);
  disk_.Pull();
  kill(started.pid, SIGCONT);
  *run = Finish(started);
  return 1;
}

int MediaRunTest::FaultedRun(const FileSystemKind& kind, const MediaPlan& plan,
                             const std::string& source_bytes, const std::string& source,
                             const std::string& dest, RunResult* run) {
  const std::string buffer = std::to_string(plan.buffer);
  const std::string rate = std::to_string(plan.percent) + "%";
  const std::string delay = std::to_string(plan.delay_ms) + "ms";
  const std::string errors_on = Path("errors-on");
  switch (plan.fault) {
    case MediaFault::kReadErrors:
    case MediaFault::kWriteErrors: {
      // Armed once the medium is mounted, so that the mount itself never fails.
      const std::string request = plan.fault == MediaFault::kReadErrors ? "pread" : "pwrite";
      if (!PlugMedium(kind, {"--filter=error"},
                      {"error-" + request + "=" + plan.error, "error-" + request + "-rate=" + rate,
                       "error-" + request + "-file=" + errors_on},
                      plan.fault == MediaFault::kReadErrors)) {
        return 0;
      }
      WriteFile(errors_on, "");
      *run = Run({source, dest, buffer}, TimedRun());
      unlink(errors_on.c_str());
      return CountLines(disk_.ServerLog(), "injecting");
    }
    case MediaFault::kBadSector: {
      // The map needs the image as the file system left it.
      const std::string map = BadSectorMap(source_bytes, plan.at);
      if (map.empty()) {
        ADD_FAILURE() << "the source's bytes are not on the image as written";
        return 0;
      }
      if (!PlugMedium(kind, {"--filter=ddrescue"}, {"ddrescue-mapfile=" + map}, true)) return 0;
      *run = Run({source, dest, buffer}, TimedRun());
      EXPECT_LE(SizeOf(Path("copy")), plan.at) << "the copy went past the bad sector";
      EXPECT_TRUE(StartsWithErrorLine(run->out)) << "no error line: " << run->out;
      return 1;
    }
    case MediaFault::kSlowReads:
    case MediaFault::kSlowWrites: {
      const bool reads = plan.fault == MediaFault::kSlowReads;
      if (!PlugMedium(kind, {"--filter=delay"}, {(reads ? "rdelay=" : "wdelay=") + delay},
                      reads)) {
        return 0;
      }
      *run = Run({source, dest, buffer}, TimedRun());
      EXPECT_EQ(run->out, CompleteLine(std::to_string(
                              plan.size - std::max<std::int64_t>(plan.before, 0))));
      return 0;
    }
    case MediaFault::kPulledSource:
      // Slow enough that the megabyte left after the pull takes a good part of a second.
      if (!PlugMedium(kind, {"--filter=delay"}, {"rdelay=20ms"}, true)) return 0;
      return PulledRun(plan, source, dest, Path("copy"), run);
    case MediaFault::kPulledDestination:
      if (!PlugMedium(kind, {"--filter=delay"}, {"wdelay=" + delay})) return 0;
      return PulledRun(plan, source, dest, OnMedium("copy"), run);
  }
  return 0;
}

bool MediaRunTest::LostOnMedium(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) != 0 && errno != ENOENT;
}

// The failed writes left the file system with damage its own repair does not mend: the
// destination is listed but cannot be read (ntfs-3g, which keeps no journal, leaves an
// entry whose record lies beyond the ones the volume has). No run can complete such a
// copy, but none may claim one: the faulted run said no 完了, and the next run ends with
// an error line and no 完了, and leaves the entry as it was.
void MediaRunTest::ExpectNothingClaimedOverALostFile(const RunResult& faulted,
                                                     const std::string& source_argument,
                                                     const std::string& dest,
                                                     const std::string& dest_argument,
                                                     int buffer) {
  EXPECT_NE(ReadLastLine(faulted.out).outcome, Outcome::kComplete)
      << "完了 over a destination its file system then lost: " << faulted.out;
  const RunResult rerun = Run({source_argument, dest_argument, std::to_string(buffer)},
                              TimedRun());
  EXPECT_EQ(rerun.status, 0);
  EXPECT_TRUE(StartsWithErrorLine(rerun.out)) << "no error line: " << rerun.out;
  EXPECT_NE(ReadLastLine(rerun.out).outcome, Outcome::kComplete) << rerun.out;
  EXPECT_NE(ReadLastLine(rerun.out).outcome, Outcome::kNone) << rerun.out;
  EXPECT_TRUE(LostOnMedium(dest)) << "the rerun changed the lost entry";
}

MediaOutcome MediaRunTest::RunOnMedium(const FileSystemKind& kind, const MediaPlan& plan) {
  MediaOutcome outcome;
  const std::string source = RandomBytes(static_cast<std::size_t>(plan.size),
                                         static_cast<unsigned>(plan.seed));
  const std::int64_t before = std::max<std::int64_t>(plan.before, 0);
  const std::string begun = source.substr(0, static_cast<std::size_t>(before));
  const bool under_dest = UnderDestination(plan.fault);
  if (!Format(kind)) return outcome;
  unlink(Path("copy").c_str());
  if (under_dest) {
    WriteFile("source", source);
    if (plan.before >= 0 && !PutOnMedium(kind, "copy", begun)) return outcome;
  } else {
    if (!PutOnMedium(kind, "source", source)) return outcome;
    if (plan.before >= 0) WriteFile("copy", begun);
  }
  const std::string source_argument = under_dest ? "source" : MediumArgument("source");
  const std::string dest_argument = under_dest ? MediumArgument("copy") : "copy";
  const std::string dest = under_dest ? OnMedium("copy") : Path("copy");

  RunResult run;
  outcome.injected = FaultedRun(kind, plan, source, source_argument, dest_argument, &run);
  outcome.status = run.status;
  if (HasFailure()) return outcome;
  // A copy that read the whole source before the pull (into the kernel's read-ahead) may
  // complete; its verdict is checked below like any other.
  if (plan.fault == MediaFault::kPulledSource &&
      ReadLastLine(run.out).outcome != Outcome::kComplete) {
    EXPECT_TRUE(StartsWithErrorLine(run.out)) << "no error line: " << run.out;
    EXPECT_NE(ReadLastLine(run.out).outcome, Outcome::kNone) << run.out;
  }

  // What the medium holds is read once it is plugged in again and mounted afresh.
  if (!ReplugMedium(kind)) return outcome;
  if (under_dest && LostOnMedium(dest)) {
    ExpectNothingClaimedOverALostFile(run, source_argument, dest, dest_argument, plan.buffer);
    outcome.lost = true;
    UnplugMedium();
    return outcome;
  }
  FaultCauses causes;
  // A medium that fails, or is gone, may not tell a file's size either.
  causes.may_fall_back = under_dest || plan.fault == MediaFault::kPulledSource;
  causes.source_may_vanish = !under_dest;
  if (plan.fault == MediaFault::kPulledDestination && !kind.size_follows_data) {
    // Such a file system may have stored a size that runs ahead of the data the device
    // got: only the verdict must be true, and the next run must mend the rest.
    if (ReadLastLine(run.out).outcome == Outcome::kComplete) {
      EXPECT_TRUE(ReadFile(dest) == source) << "完了 over a destination that differs";
    }
  } else {
    ExpectSoundOutcome(source, before, run, causes, dest);
  }
  ExpectCleanRunCompletes(source_argument, source, std::to_string(plan.buffer), dest,
                          dest_argument);
  UnplugMedium();
  return outcome;
}

}  // namespace tolvane::e2e
