/*
 * Runs two child processes in a chain: nbdkit serves the drive on a Unix socket, and nbdfuse
 * connects to it and shows the drive as a file. Start waits for the socket before it starts
 * nbdfuse, and for the mount before it returns; a failed wait stops what was started and returns
 * the log. A pid of -1 means there is nothing to end, so Stop may follow KillServer or be
 * repeated.
 */
#include "e2e/rigs/nbd_drive.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e/runner/child_process.h"
#include "e2e/rigs/fuse_mount.h"
#include "e2e/rigs/janitor.h"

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

std::string NbdDrive::Start(const std::vector<std::string>& server, Access access) {
  const std::string socket = Named(".sock");
  // A socket file left by an earlier server would end the wait below before the new one listens.
  unlink(socket.c_str());
  std::vector<std::string> words = {"nbdkit", "-f", "-U", socket};
  words.insert(words.end(), server.begin(), server.end());
  server_ = SpawnWithLog(words, Named("-nbdkit.log"));
  janitor::HoldProcess(server_);
  struct stat st;
  if (!AwaitReady(server_, [&] { return stat(socket.c_str(), &st) == 0; })) {
    Stop();
    return "nbdkit did not start: " + ReadAll(Named("-nbdkit.log"));
  }
  mkdir(MountPoint().c_str(), 0755);
  // One connection, so that a killed server leaves nothing else to ask.
  std::vector<std::string> fuse = {"nbdfuse", "-C", "1", FilePath(), "--unix", socket};
  // The flag goes right after the program's name, ahead of the file path.
  if (access == Access::kReadOnly) fuse.insert(fuse.begin() + 1, "-r");
  fuse_ = SpawnWithLog(fuse, Named("-nbdfuse.log"));
  janitor::HoldProcess(fuse_);
  janitor::HoldMount(MountPoint());
  if (!AwaitReady(fuse_, [&] { return IsMounted(MountPoint()); })) {
    Stop();
    return "nbdfuse did not mount the drive: " + ReadAll(Named("-nbdfuse.log"));
  }
  return "";
}

// Only the server dies here: nbdfuse and its mount stay up, so a copy in progress meets the lost
// connection. Stop clears away the rest.
void NbdDrive::KillServer() {
  if (server_ == -1) return;
  kill(server_, SIGKILL);
  janitor::ReleaseProcess(server_);
  waitpid(server_, nullptr, 0);
  server_ = -1;
}

void NbdDrive::Stop() {
  if (fuse_ != -1) {
    DetachMount(MountPoint());
    janitor::ReleaseMount(MountPoint());
    EndChild(fuse_, 5000ms);
    janitor::ReleaseProcess(fuse_);
    fuse_ = -1;
  }
  if (server_ == -1) return;
  kill(server_, SIGTERM);
  EndChild(server_, 5000ms);
  janitor::ReleaseProcess(server_);
  server_ = -1;
}

std::string NbdDrive::ServerLog() const { return ReadAll(Named("-nbdkit.log")); }

}  // namespace tolvane::e2e
