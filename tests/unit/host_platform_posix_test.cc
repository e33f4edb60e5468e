// The Linux platform's two steps: making it reads and changes nothing in the process, so
// that tests can make one; readying the process holds the standard descriptors, ignores
// the signals that would end it unreported and takes the locale from the environment.
// Both run in a child process, whose settings they may change.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "rt/platform.h"

namespace tolvane {
namespace {

bool IsIgnored(int signal_number) {
  struct sigaction action {};
  sigaction(signal_number, nullptr, &action);
  return action.sa_handler == SIG_IGN;
}

// What the child sees, as its exit status: 0 when both steps did what they should.
enum Outcome { kAsExpected, kMakingChangedTheProcess, kProcessNotReady };

Outcome MakeThenPrepare() {
  close(0);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  std::setlocale(LC_ALL, "C");
  setenv("LC_ALL", "C.UTF-8", 1);

  Platform& platform = HostPlatform();
  if (fcntl(0, F_GETFD) != -1 || IsIgnored(SIGPIPE) || IsIgnored(SIGXFSZ) ||
      std::string(std::setlocale(LC_CTYPE, nullptr)) != "C") {
    return kMakingChangedTheProcess;
  }
  platform.PrepareProcess();
  // The code page is read from the locale the step set, not the one the process had.
  if (fcntl(0, F_GETFD) == -1 || !IsIgnored(SIGPIPE) || !IsIgnored(SIGXFSZ) ||
      platform.GetACP() != 65001) {
    return kProcessNotReady;
  }
  return kAsExpected;
}

TEST(LinuxHostPlatformTest, MakingItChangesNothingAndPreparingTheProcessReadiesIt) {
  EXPECT_EXIT(std::_Exit(MakeThenPrepare()), ::testing::ExitedWithCode(kAsExpected), "");
}

}  // namespace
}  // namespace tolvane
