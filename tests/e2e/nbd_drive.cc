/*
 * Runs two child processes in a chain: nbdkit listens on a Unix socket and nbdfuse connects to it,
 * so the first must be up before the second starts. Start polls for the socket file, then for the
 * mount; if either fails to come, it calls Stop and returns that process's log. A pid of -1 stands
 * for no process, and KillServer and Stop both reset theirs to it.
 */
#include "e2e/nbd_drive.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e/child_process.h"
#include "e2e/fuse_mount.h"

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

// Waits up to 10 s for `ready`; false when `pid` ended first or the time ran out.
template <class Ready>
bool AwaitReady(int pid, Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

}  // namespace

std::string NbdDrive::Unavailable() {
  if (RunQuietly({"sh", "-c", "command -v nbdkit && command -v nbdfuse"}) != 0) {
    return "nbdkit or nbdfuse is missing (apt-get install nbdkit libnbd-bin)";
  }
  return FuseUnavailable("the copies from an NBD drive");
}

std::string NbdDrive::Start(const std::vector<std::string>& server) {
  const std::string socket = folder_ + "/nbd.sock";
  // A socket file left by an earlier server would satisfy the stat below before the new server has
  // made its own.
  unlink(socket.c_str());
  std::vector<std::string> words = {"nbdkit", "-f", "-U", socket};
  words.insert(words.end(), server.begin(), server.end());
  server_ = SpawnWithLog(words, folder_ + "/nbdkit.log");
  struct stat st;
  if (!AwaitReady(server_, [&] { return stat(socket.c_str(), &st) == 0; })) {
    Stop();
    return "nbdkit did not start: " + ReadAll(folder_ + "/nbdkit.log");
  }
  const std::string mountpoint = folder_ + "/drive";
  mkdir(mountpoint.c_str(), 0755);
  // One connection, so that a killed server leaves nothing else to ask.
  fuse_ = SpawnWithLog({"nbdfuse", "-r", "-C", "1", SourcePath(), "--unix", socket},
                folder_ + "/nbdfuse.log");
  if (!AwaitReady(fuse_, [&] { return IsMounted(mountpoint); })) {
    Stop();
    return "nbdfuse did not mount the drive: " + ReadAll(folder_ + "/nbdfuse.log");
  }
  return "";
}

void NbdDrive::KillServer() {
  if (server_ == -1) return;
  // SIGKILL leaves nbdkit no time to answer or close anything; the blocking wait then reaps it, so
  // it is gone when this returns.
  kill(server_, SIGKILL);
  waitpid(server_, nullptr, 0);
  server_ = -1;
}

void NbdDrive::Stop() {
  DetachMount(folder_ + "/drive");
  EndChild(fuse_, 5000ms);
  fuse_ = -1;
  // kill with a pid of -1 would signal every process the caller is permitted to signal, so a
  // server already killed is skipped.
  if (server_ != -1) kill(server_, SIGTERM);
  EndChild(server_, 5000ms);
  server_ = -1;
}

std::string NbdDrive::ServerLog() const { return ReadAll(folder_ + "/nbdkit.log"); }

}  // namespace tolvane::e2e
