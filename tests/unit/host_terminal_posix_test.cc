// What the Linux platform gives the person at a terminal: the window's width and the
// writes on a pseudo-terminal, the system's words for the errno behind a failure, and a
// ticker that ticks beside the test's thread and stops at once.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "rt/platform.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;

class PseudoTerminal {
 public:
  PseudoTerminal() {
    near_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (near_ != -1 && grantpt(near_) == 0 && unlockpt(near_) == 0) {
      far_ = open(ptsname(near_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
  }
  ~PseudoTerminal() {
    if (far_ != -1) close(far_);
    if (near_ != -1) close(near_);
  }
  int Near() const { return near_; }
  int Far() const { return far_; }

 private:
  int near_ = -1;
  int far_ = -1;
};

TEST(HostTerminalPosixTest, AWindowsWidthAndTextReachThePseudoTerminalWhole) {
  PseudoTerminal terminal;
  ASSERT_NE(terminal.Far(), -1) << "no pseudo-terminal: " << std::strerror(errno);
  Platform& platform = HostPlatform();
  const winsize size{24, 132, 0, 0};
  ASSERT_EQ(ioctl(terminal.Far(), TIOCSWINSZ, &size), 0);
  EXPECT_TRUE(platform.GetConsoleMode(terminal.Far()));
  EXPECT_EQ(platform.GetConsoleColumns(terminal.Far()), 132);

  EXPECT_EQ(platform.WriteConsole(terminal.Far(), "\r50%  caf\xc3\xa9"), 0u);
  char bytes[64] = {};
  const ssize_t n = read(terminal.Near(), bytes, sizeof bytes);
  EXPECT_EQ(std::string(bytes, n > 0 ? static_cast<std::size_t>(n) : 0), "\r50%  caf\xc3\xa9");

  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  EXPECT_FALSE(platform.GetConsoleMode(pipe_ends[1]));
  EXPECT_EQ(platform.GetConsoleColumns(pipe_ends[1]), 0);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

// Opening a directory and writing to a read-only descriptor both fail with numbers other
// errno values share; the words are those of the errno that failed.
TEST(HostTerminalPosixTest, TheSystemsWordsAreThoseOfTheErrnoBehindTheLastFailure) {
  Platform& platform = HostPlatform();
  const std::string folder = testing::TempDir();
  Handle handle = kInvalidHandle;
  const OsError directory =
      platform.OpenFile(folder, FileAccess::kRead, Disposition::kOpenExisting, &handle);
  ASSERT_EQ(directory, 5u);  // ERROR_ACCESS_DENIED, as EACCES and EPERM give too
  EXPECT_EQ(platform.GetErrorText(directory), std::strerror(EISDIR));

  const OsError missing = platform.OpenFile(folder + "/no-such-file", FileAccess::kRead,
                                            Disposition::kOpenExisting, &handle);
  EXPECT_EQ(platform.GetErrorText(missing), std::strerror(ENOENT));
  // A number the program set without a system call: the errno that stands for it.
  EXPECT_EQ(platform.GetErrorText(112), std::strerror(ENOSPC));
  // The number that stands for every errno the table does not name has no words.
  EXPECT_EQ(platform.GetErrorText(31), "");
}

TEST(HostTerminalPosixTest, TheTickerTicksBesideTheCallerAndStopsAtOnce) {
  Platform& platform = HostPlatform();
  std::atomic<int> ticks{0};
  ASSERT_TRUE(platform.StartTicker(
      10, [](void* count) { ++*static_cast<std::atomic<int>*>(count); }, &ticks));
  EXPECT_FALSE(platform.StartTicker(10, [](void*) {}, nullptr));  // one at a time
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (ticks < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_GE(ticks, 3);

  // A ticker with a long interval stops without waiting for its next tick.
  platform.StopTicker();
  const int stopped_at = ticks;
  ASSERT_TRUE(platform.StartTicker(
      60000, [](void* count) { ++*static_cast<std::atomic<int>*>(count); }, &ticks));
  const auto before = std::chrono::steady_clock::now();
  platform.StopTicker();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_EQ(ticks, stopped_at);
  platform.StopTicker();  // nothing runs: nothing to do
}

}  // namespace
}  // namespace tolvane
