/*
 * Forks, rearranges descriptors, folder and environment in the child, then replaces it with the
 * wanted program. The parent gets back just a process id, which has to go to AwaitChild once so
 * that the child is reaped. RunQuietly and RunForOutput join both halves.
 */
#include "e2e/runner/child_process.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace tolvane::e2e {

int StartChild(const ChildSetup& setup) {
  const pid_t pid = fork();
  if (pid == -1) throw std::runtime_error("fork failed");
  if (pid != 0) return pid;

  // Each stream is first moved above the standard three, so that placing one never
  // overwrites another that is still to be placed.
  int moved[3];
  for (int i = 0; i < 3; ++i) {
    // F_DUPFD picks the lowest free number from 3 up; with streams {4, 0, 1}, placing 4 on 0 would
    // otherwise destroy the second stream.
    moved[i] = setup.streams[i] == kClosedStream ? kClosedStream
                                                 : fcntl(setup.streams[i], F_DUPFD, 3);
  }
  for (int i = 0; i < 3; ++i) {
    if (moved[i] == kClosedStream) {
      close(i);
    } else {
      // dup2 leaves close-on-exec off, so even a stream opened with O_CLOEXEC outlives execvp.
      dup2(moved[i], i);
    }
  }
  for (int fd = 3; fd < 256; ++fd) close(fd);
  if (!setup.folder.empty() && chdir(setup.folder.c_str()) != 0) _exit(127);
  for (const std::string& name : setup.unset_env) unsetenv(name.c_str());
  for (const auto& [name, value] : setup.env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv;
  for (const std::string& word : setup.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  if (setup.last_steps && !setup.last_steps()) _exit(127);
  execvp(argv[0], argv.data());
  // _exit skips the exit handlers and stdio buffers copied from the parent, which would otherwise
  // run or print twice.
  _exit(127);
}

int AwaitChild(int pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunQuietly(const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& env, const std::string& folder) {
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int pid = StartChild({.argv = argv, .streams = {null_fd, null_fd, null_fd},
                               .folder = folder, .env = {env.begin(), env.end()}});
  close(null_fd);
  return AwaitChild(pid);
}

int RunForOutput(const std::vector<std::string>& argv, std::string* out) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int pid = StartChild({.argv = argv, .streams = {null_fd, ends[1], null_fd}});
  close(null_fd);
  // With this end still open, read below would never return 0. Reading comes before waiting
  // because a child blocked on a full pipe cannot end.
  close(ends[1]);
  out->clear();
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
    out->append(buffer, static_cast<std::size_t>(n));
  }
  close(ends[0]);
  return AwaitChild(pid);
}

}  // namespace tolvane::e2e
