// A network share that drops, all on this machine: an sshd of the test's own, listening
// on 127.0.0.1 alone at a port that was free when it started, with a host key and a user
// key made for the test, and a folder of the test's served to a mount point through sshfs
// (once plain, once with its reconnect option). Killing the server and its sessions drops
// the share; the server starts again on the same port with the same keys. Everything is
// taken away when the share goes out of scope, or by the clean-up watcher when the test
// process is killed.

#ifndef TOLVANE_TESTS_E2E_SSH_SHARE_H_
#define TOLVANE_TESTS_E2E_SSH_SHARE_H_

#include <string>

namespace tolvane::e2e {

class SshShare final {
 public:
  // The keys, the served folder ("served") and the mount point ("share") go in `folder`.
  explicit SshShare(const std::string& folder) : folder_(folder) {}
  SshShare(const SshShare&) = delete;
  SshShare& operator=(const SshShare&) = delete;
  ~SshShare() { Stop(); }

  // Why this machine cannot have the share, or "".
  static std::string Unavailable();

  // Makes the keys (the first time) and starts the server. "" once it takes connections,
  // otherwise what went wrong.
  std::string StartServer();
  // Kills the server and every process under it, the sessions of the mounts among them.
  void KillServer();
  // Mounts the served folder; "" once it is mounted, otherwise what went wrong.
  std::string Mount(bool reconnect);
  // Takes the mount away (at once) and ends sshfs.
  void Unmount();
  void Stop();

  // A file of the share as the server keeps it, and as the mount shows it.
  std::string Served(const std::string& name) const { return folder_ + "/served/" + name; }
  std::string Shared(const std::string& name) const { return MountPoint() + "/" + name; }

 private:
  std::string MountPoint() const { return folder_ + "/share"; }
  std::string Key(const std::string& name) const { return folder_ + "/ssh/" + name; }
  std::string StartServerOn(int port);

  std::string folder_;
  int port_ = 0;
  int server_ = -1;
  int sshfs_ = -1;
};

}  // namespace tolvane::e2e

#endif  // TOLVANE_TESTS_E2E_SSH_SHARE_H_
