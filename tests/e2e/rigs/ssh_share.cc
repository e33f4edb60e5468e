/*
 * Runs an sshd on the loopback address and an sshfs client that mounts a folder served by it.
 * StartServer makes the keys, picks a port and writes the server's configuration and the
 * known_hosts file; Mount relies on all of these, so it comes after a successful StartServer. The
 * port and the keys outlive KillServer, which lets a later StartServer bring the same server back
 * under a mount that is still there. A pid of -1 means that no such process is held.
 */
#include "e2e/rigs/ssh_share.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "e2e/runner/child_process.h"
#include "e2e/rigs/fuse_mount.h"
#include "e2e/rigs/janitor.h"

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

// A TCP connection to 127.0.0.1:`port` can be made (the server listens), or with port 0, a
// port the system gave to a socket that is now closed again.
int ConnectOrFreePort(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  auto* any = reinterpret_cast<sockaddr*>(&address);
  int result = -1;
  if (port != 0) {
    result = connect(fd, any, sizeof address) == 0 ? port : -1;
  } else if (bind(fd, any, sizeof address) == 0) {
    // Binding to port 0 makes the system choose a port, and getsockname reads the choice back. The
    // close below frees it again, so the number is a hint and not a reservation.
    socklen_t length = sizeof address;
    getsockname(fd, any, &length);
    result = ntohs(address.sin_port);
  }
  close(fd);
  return result;
}

// Every process under `root`, children before their own children.
std::vector<int> ProcessesUnder(int root) {
  // One pass over /proc records the children of each parent, then a walk with a stack collects the
  // descendants. The root itself is not in the result.
  std::multimap<int, int> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadAll(entry.path().string() + "/stat");
    // The process name stands in parentheses and may itself hold spaces or ")", so the scan starts
    // after the last one: "42 (a) b) S 7" gives state S and parent 7.
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + end + 1, " %c %d", &state, &parent) == 2) {
      children.emplace(parent, std::stoi(name));
    }
  }
  std::vector<int> found;
  std::vector<int> parents = {root};
  while (!parents.empty()) {
    const int parent = parents.back();
    parents.pop_back();
    for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
      found.push_back(it->second);
      parents.push_back(it->second);
    }
  }
  return found;
}

std::string UserName() {
  const passwd* user = getpwuid(geteuid());
  return user != nullptr ? user->pw_name : "root";
}

// The server has to be started by its absolute path, which sshd insists on. The result is empty
// when the shell finds none, and Unavailable tests for that.
std::string Sshd() {
  std::string path;
  RunForOutput({"sh", "-c", "command -v sshd"}, &path);
  return path.substr(0, path.find('\n'));
}

}  // namespace

std::string SshShare::Unavailable() {
  if (geteuid() != 0) return "the test's own sshd and its mounts take root";
  if (Sshd().empty() || RunQuietly({"sh", "-c", "command -v ssh-keygen && command -v sshfs"}) != 0) {
    return "sshd, ssh-keygen or sshfs is missing (apt-get install openssh-server sshfs)";
  }
  return FuseUnavailable("the sshfs share");
}

std::string SshShare::StartServer() {
  std::filesystem::create_directories(folder_ + "/ssh");
  std::filesystem::create_directories(folder_ + "/served");
  // The server's separated child works in this empty folder, which a machine without a
  // running sshd may lack.
  mkdir("/run/sshd", 0755);
  for (const char* key : {"host_key", "user_key"}) {
    // A key that exists is kept, so after a restart the host key is the one a running sshfs has
    // already accepted.
    if (access(Key(key).c_str(), R_OK) == 0) continue;
    if (RunQuietly({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", Key(key)}) != 0) {
      return "ssh-keygen could not make " + Key(key);
    }
  }
  std::filesystem::copy_file(Key("user_key.pub"), Key("authorized_keys"),
                             std::filesystem::copy_options::overwrite_existing);
  // port_ is set only once a server has taken connections. A restart must use that port again,
  // since a mounted sshfs knows no other, so there is no second choice here.
  if (port_ != 0) return StartServerOn(port_);
  // Another program may take the free port before the server does: then another one.
  std::string why;
  for (int attempt = 0; attempt < 3; ++attempt) {
    why = StartServerOn(ConnectOrFreePort(0));
    if (why.empty()) return "";
  }
  return why;
}

std::string SshShare::StartServerOn(int port) {
  const std::string config = Key("sshd_config");
  // The temporary stream closes at the end of this statement, so the file is complete before sshd
  // reads it. StrictModes is off so that the owner and modes of the test's folders do not make
  // sshd reject the authorized key.
  std::ofstream(config) << "ListenAddress 127.0.0.1\n"
                        << "Port " << port << "\n"
                        << "HostKey " << Key("host_key") << "\n"
                        << "AuthorizedKeysFile " << Key("authorized_keys") << "\n"
                        << "AllowUsers " << UserName() << "\n"
                        << "PermitRootLogin prohibit-password\n"
                        << "PasswordAuthentication no\n"
                        << "KbdInteractiveAuthentication no\n"
                        << "UsePAM no\n"
                        << "StrictModes no\n"
                        << "PidFile none\n"
                        << "Subsystem sftp internal-sftp\n";
  const std::string log = Key("sshd.log");
  server_ = SpawnWithLog({Sshd(), "-D", "-e", "-f", config}, log);
  janitor::HoldProcess(server_);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // A refused connection means the server is not listening yet. The short wait for its exit is
  // also the pause between tries, and it ends the loop early when sshd gives up, for example
  // because the port was taken.
  while (ConnectOrFreePort(port) != port) {
    const bool ended = AwaitExit(server_, 10ms);
    if (ended || std::chrono::steady_clock::now() > deadline) {
      if (ended) {
        // A server that has already ended is forgotten here, so that KillServer below returns at
        // once and does not signal a pid that is no longer the test's.
        janitor::ReleaseProcess(server_);
        server_ = -1;
      }
      KillServer();
      return "sshd did not start: " + ReadAll(log);
    }
  }
  port_ = port;
  std::ofstream(Key("known_hosts")) << "[127.0.0.1]:" << port << " " << ReadAll(Key("host_key.pub"));
  return "";
}

void SshShare::KillServer() {
  if (server_ == -1) return;
  kill(server_, SIGSTOP);  // no new sessions while they are found
  // The sessions are found while their parent links still lead back to the server; once it is dead
  // they would pass to another parent and be missed. SIGKILL ends the stopped server too, with no
  // need to continue it first.
  for (const int pid : ProcessesUnder(server_)) kill(pid, SIGKILL);
  kill(server_, SIGKILL);
  janitor::ReleaseProcess(server_);
  waitpid(server_, nullptr, 0);
  server_ = -1;
}

std::string SshShare::Mount(bool reconnect) {
  mkdir(MountPoint().c_str(), 0755);
  // These options, with the empty configuration file given by -F below, keep the user's own ssh
  // settings and known hosts out of the test. BatchMode makes ssh fail where it would otherwise
  // wait for someone to type an answer.
  std::string options = "IdentityFile=" + Key("user_key") + ",UserKnownHostsFile=" +
                        Key("known_hosts") +
                        ",GlobalKnownHostsFile=/dev/null,StrictHostKeyChecking=yes,"
                        "BatchMode=yes,IdentitiesOnly=yes";
  if (reconnect) options += ",reconnect";
  const std::string log = folder_ + "/sshfs.log";
  sshfs_ = SpawnWithLog({"sshfs", "-f", "-F", "/dev/null", "-p", std::to_string(port_), "-o",
                         options, UserName() + "@127.0.0.1:" + folder_ + "/served", MountPoint()},
                        log);
  janitor::HoldProcess(sshfs_);
  janitor::HoldMount(MountPoint());
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!IsMounted(MountPoint())) {
    if (std::chrono::steady_clock::now() > deadline || AwaitExit(sshfs_, 10ms)) {
      janitor::ReleaseProcess(sshfs_);
      sshfs_ = -1;
      Unmount();
      return "sshfs did not mount the share: " + ReadAll(log);
    }
  }
  return "";
}

void SshShare::Unmount() {
  // The detach comes before the check on sshfs_, so it also runs when Mount has failed and cleared
  // the pid.
  DetachMount(MountPoint());
  janitor::ReleaseMount(MountPoint());
  if (sshfs_ == -1) return;
  EndChild(sshfs_, 5000ms);
  janitor::ReleaseProcess(sshfs_);
  sshfs_ = -1;
}

void SshShare::Stop() {
  // The mount goes before its server, the reverse of the order in which they came up.
  Unmount();
  KillServer();
}

}  // namespace tolvane::e2e
