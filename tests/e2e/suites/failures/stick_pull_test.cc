// A stick pulled at the worst moment: the copy has handed every block to the system (the
// destination's size has reached the source's) and the program waits for them to reach
// the device, which is slower than the page cache (nbdkit's delay filter, 3 ms a write).
// The server is killed there; the stick is plugged in again (a new server, file and loop
// device on the same image, the file system's own repair, a fresh mount). A file system
// may have stored the file's size before its data: whatever it holds, a rerun may say 完了
// only over the source's bytes, and reruns must get there.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/rigs/media_run.h"

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

struct PullCase {
  const char* name;
  const FileSystemKind& (*kind)();
  // More than one checkpoint's worth where the system caches the writes; ntfs-3g passes each
  // write to the slow device before it answers, so there a smaller file takes as long.
  std::int64_t source_size;
};

const PullCase kSticks[] = {
    {"ExFat", ExFat, 48 << 20}, {"Ntfs", Ntfs, 6 << 20}, {"Ext4", Ext4, 48 << 20}};

// True once the process waits in a write-through (fsync or fdatasync, 74 and 75 on x86-64,
// 82 and 83 on arm64): its current system call, as /proc shows it.
bool WaitsInWriteThrough(int pid) {
  std::string call;
  std::ifstream(("/proc/" + std::to_string(pid) + "/syscall").c_str()) >> call;
#if defined(__aarch64__)
  return call == "82" || call == "83";
#else
  return call == "74" || call == "75";
#endif
}

// True once the process has ended (and waits to be reaped).
bool HasEnded(int pid) {
  std::string stat;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
  const std::size_t end = stat.rfind(')');
  return end == std::string::npos || stat.compare(end, 3, ") Z") == 0;
}

// Against this machine's release build alone: the moment of the pull is found through
// /proc, which only a native Linux run shows.
class ReleaseBuildStickPullTest : public MediaRunTest,
                                  public ::testing::WithParamInterface<PullCase> {};

TEST_P(ReleaseBuildStickPullTest, AfterThePullARerunCompletesOnlyWithTheSourcesBytes) {
  const FileSystemKind& kind = GetParam().kind();
  if (const std::string why = MediaUnavailable(kind); !why.empty()) GTEST_SKIP() << why;
  const std::int64_t size = GetParam().source_size;
  const std::string source = RandomBytes(static_cast<std::size_t>(size), 25);
  WriteFile("source", source);
  ASSERT_TRUE(Format(kind));
  ASSERT_TRUE(PlugMedium(kind, {"--filter=delay"}, {"wdelay=3ms"}));

  StartedRun started = Start({"source", MediumArgument("copy"), "1M"}, TimedRun());
  AwaitSize(OnMedium("copy"), size);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!WaitsInWriteThrough(started.pid) && !HasEnded(started.pid) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  const bool in_write_through = WaitsInWriteThrough(started.pid);
  disk_.Pull();
  const RunResult pulled = Finish(started);
  std::printf("%s: pulled %s the write-through: status %d, %s\n", kind.name,
              in_write_through ? "in" : "after", pulled.status, pulled.out.c_str());
  EXPECT_EQ(pulled.status, 0);

  ASSERT_TRUE(ReplugMedium(kind));
  if (ReadLastLine(pulled.out).outcome == Outcome::kComplete) {
    EXPECT_TRUE(ReadFile(OnMedium("copy")) == source) << "完了 over a copy the device lost";
  }
  std::printf("%s: after the replug the copy has %lld bytes; first difference %lld\n",
              kind.name, static_cast<long long>(SizeOf(OnMedium("copy"))),
              static_cast<long long>(FirstDifference(ReadFile(OnMedium("copy")), source)));
  for (int rerun = 1; rerun <= 3; ++rerun) {
    const RunResult result = Run({"source", MediumArgument("copy"), "1M"}, TimedRun());
    const std::int64_t differs = FirstDifference(ReadFile(OnMedium("copy")), source);
    std::printf("%s: rerun %d: status %d, %s; first difference %lld\n", kind.name, rerun,
                result.status, result.out.c_str(), static_cast<long long>(differs));
    EXPECT_EQ(result.status, 0);
    if (ReadLastLine(result.out).outcome == Outcome::kComplete) {
      EXPECT_EQ(differs, -1) << "完了 over a copy that differs from the source";
      break;
    }
  }
  EXPECT_TRUE(ReadFile(OnMedium("copy")) == source) << "the reruns did not complete the copy";
}

INSTANTIATE_TEST_SUITE_P(ReleaseBuild, ReleaseBuildStickPullTest, ::testing::ValuesIn(kSticks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane::e2e
