#include "e2e/runner/harness.h"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "e2e/runner/child_process.h"
#include "e2e/runner/pe_image.h"
#include "e2e/runner/wine.h"
#include "e2e/runner/wine_failure.h"

namespace tolvane::e2e {
namespace {

namespace fs = std::filesystem;

// Reads both pipes to their end without letting either fill up.
void Drain(int out_fd, int err_fd, std::string* out, std::string* err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open_count = (out_fd >= 0) + (err_fd >= 0);
  if (out_fd < 0) fds[0].fd = -1;
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

// Kills the process if it has not ended within `limit`. The process is looked at without
// being reaped, so its number cannot pass to another process meanwhile.
void KillAfter(int pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  kill(pid, SIGKILL);
}

// A pseudo-terminal: its near side for the test to read (`*near`) and its far side for the
// program (`*far`), 80 columns by 24 rows.
void OpenTerminal(int* near, int* far) {
  *near = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*near == -1 || grantpt(*near) != 0 || unlockpt(*near) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  *far = open(ptsname(*near), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*far == -1) throw std::runtime_error("the pseudo-terminal's far side cannot be opened");
  const winsize size{24, 80, 0, 0};
  ioctl(*far, TIOCSWINSZ, &size);
}

// The command of a run: the program under test's, or its copy that the run names.
std::vector<std::string> CommandOf(const RunOptions& options) {
  std::vector<std::string> command = ProgramCommand();
  if (options.program) command.back() = *options.program;
  return command;
}

// Every entry of a test's folder, with the size of each regular file. The program only
// ever creates files and extends them, so a run is undone by removing what it made and
// cutting back what it extended.
using FolderContents = std::map<fs::path, std::optional<std::uintmax_t>>;

FolderContents ContentsOf(const std::string& folder) {
  FolderContents contents;
  std::error_code ignored;
  for (fs::recursive_directory_iterator it(folder, ignored), end; it != end;
       it.increment(ignored)) {
    const bool is_file = fs::is_regular_file(it->symlink_status(ignored));
    contents[it->path()] = is_file ? std::optional(it->file_size(ignored)) : std::nullopt;
  }
  return contents;
}

void PutBack(const std::string& folder, const FolderContents& before) {
  std::error_code ignored;
  for (const auto& [path, size] : ContentsOf(folder)) {
    const auto found = before.find(path);
    if (found == before.end()) {
      fs::remove_all(path, ignored);
    } else if (size && found->second && *size > *found->second) {
      fs::resize_file(path, *found->second, ignored);
    }
  }
}

}  // namespace

std::vector<std::string> ProgramCommand() {
  std::vector<std::string> words;
  const char* command = std::getenv("TOLVANE_E2E_COMMAND");
  std::istringstream in(command != nullptr && *command != '\0' ? command : kDefaultProgram);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool LocaleInstalled(const std::string& name) {
  const locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), nullptr);
  if (locale == nullptr) return false;
  freelocale(locale);
  return true;
}

bool TestingNativeBuild() { return ProgramCommand().size() == 1; }

bool TestingWindowsBuild() { return IsWineCommand(ProgramCommand()); }

std::string ProgramPath() { return ProgramCommand().back(); }

int RunWineProgram(const std::vector<std::string>& words,
                   const std::map<std::string, std::string>& env) {
  const std::vector<std::string> command = ProgramCommand();
  if (!IsWineCommand(command)) {
    throw std::runtime_error("Wine's programs are for the Windows build");
  }
  return RunInPrefix(command, words, env);
}

E2eTest::E2eTest() {
  char pattern[] = "/tmp/tolvane-e2e-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = made;
  // An unprivileged run must be able to reach the folder.
  chmod(dir_.c_str(), 0777);
}

E2eTest::~E2eTest() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
  if (!reachable_dir_.empty()) std::filesystem::remove_all(reachable_dir_, ignored);
}

std::string E2eTest::ReachableProgram(const std::string& program) {
  namespace fs = std::filesystem;
  const std::string copy_name = fs::path(program).filename().string();
  if (reachable_dir_.empty()) {
    char pattern[] = "/tmp/tolvane-program-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    reachable_dir_ = made;
    chmod(reachable_dir_.c_str(), 0755);
    fs::copy_file(program, reachable_dir_ + "/" + copy_name);
  }
  return reachable_dir_ + "/" + copy_name;
}

RunResult E2eTest::Run(const std::vector<std::string>& args, const RunOptions& options) {
  const std::vector<std::string> command = CommandOf(options);
  // What a run wrote to a descriptor the caller keeps cannot be taken back.
  const bool may_retry = IsWineCommand(command) && !options.stdout_fd;
  const FolderContents before = may_retry ? ContentsOf(dir_) : FolderContents{};
  for (int retries = 0;; ++retries) {
    StartedRun started = Start(args, options);
    RunResult result = Finish(started);
    if (!may_retry || retries == kWineRetries) return result;
    const std::string failure = WineOwnFailureOf(result, options);
    if (failure.empty()) return result;
    std::cout << "Wine itself failed, not the program (" << failure
              << "): running it again, retry " << retries + 1 << " of " << kWineRetries
              << std::endl;
    PutBack(dir_, before);
  }
}

std::string E2eTest::WineOwnFailureOf(const RunResult& result, const RunOptions& options) {
  const std::vector<std::string> command = CommandOf(options);
  if (!IsWineCommand(command) || result.err.empty()) return "";
  return WineOwnFailure(result.err, ReadPeLayout(command.back()));
}

StartedRun E2eTest::Start(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv_words;
  if (options.unprivileged) {
    argv_words = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  std::vector<std::string> command = CommandOf(options);
  if (options.unprivileged) command.back() = ReachableProgram(command.back());
  // The prefixes and their first run belong to the program under test, also for its copies.
  const std::map<std::string, std::string> wine_env =
      IsWineCommand(command) ? PrepareWine(ProgramCommand(), options.env)
                             : std::map<std::string, std::string>{};
  if (options.command_line) {
    if (wine_env.empty()) throw std::runtime_error("a command line is for the Windows build");
    // cmd hands the rest of a batch line to the program exactly as it stands.
    WriteFile("command.bat",
              "@" + WindowsPath(command.back()) + " " + *options.command_line + "\r\n");
    argv_words.insert(argv_words.end(), {command.front(), "cmd", "/c", "command.bat"});
  } else {
    argv_words.insert(argv_words.end(), options.wrapper.begin(), options.wrapper.end());
    argv_words.insert(argv_words.end(), command.begin(), command.end());
    argv_words.insert(argv_words.end(), args.begin(), args.end());
  }

  int out_pipe[2] = {-1, -1};
  int err_pipe[2];
  const bool capture_out = !options.stdout_path && !options.close_stdout && !options.stdout_fd &&
                           !options.stdout_on_terminal;
  if (capture_out && pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (options.stderr_on_terminal) {
    OpenTerminal(&err_pipe[0], &err_pipe[1]);
  } else if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out_file = options.stdout_path ? open(Path(*options.stdout_path).c_str(),
                                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)
                                           : -1;
  int out = kClosedStream;
  if (capture_out) {
    out = out_pipe[1];
  } else if (options.stdout_fd) {
    out = *options.stdout_fd;
  } else if (options.stdout_path) {
    out = out_file;
  } else if (options.stdout_on_terminal && options.stderr_on_terminal) {
    out = err_pipe[1];
  }

  ChildSetup child{.argv = argv_words, .streams = {null_in, out, err_pipe[1]}, .folder = dir_};
  // The C locale unless a test asks for another: counts print without separators.
  child.unset_env = {"LANG", "LANGUAGE", "LC_NUMERIC", "LC_CTYPE", "LC_MESSAGES"};
  child.env.emplace_back("LC_ALL", "C");
  child.env.insert(child.env.end(), options.env.begin(), options.env.end());
  child.env.insert(child.env.end(), wine_env.begin(), wine_env.end());
  child.last_steps = [&options] {
    if (options.cgroup) {
      const std::string pid = std::to_string(getpid());
      const int procs = open((*options.cgroup + "/cgroup.procs").c_str(), O_WRONLY);
      if (procs == -1 || write(procs, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) {
        return false;
      }
      close(procs);
    }
    // Last, so that nothing this process still does needs the memory the limit denies.
    if (options.address_space_limit) {
      const rlimit limit{*options.address_space_limit, *options.address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) return false;
    }
    if (options.file_size_limit) {
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
      // As a shell's ulimit -f leaves it: a write past the limit sends SIGXFSZ, which
      // ends the process unless the program itself ignores the signal.
      signal(SIGXFSZ, SIG_DFL);
    }
    return true;
  };
  const int pid = StartChild(child);

  close(null_in);
  if (out_file != -1) close(out_file);
  if (capture_out) close(out_pipe[1]);
  close(err_pipe[1]);
  return StartedRun{pid, capture_out ? out_pipe[0] : -1, err_pipe[0], options.time_limit};
}

RunResult E2eTest::Finish(StartedRun& run) {
  RunResult result;
  std::thread watchdog;
  if (run.time_limit) watchdog = std::thread(KillAfter, run.pid, *run.time_limit);
  Drain(run.out_fd, run.err_fd, &result.out, &result.err);
  if (watchdog.joinable()) watchdog.join();
  result.status = AwaitChild(run.pid);
  run = StartedRun{};
  return result;
}

std::string E2eTest::Path(const std::string& name) const {
  return !name.empty() && name[0] == '/' ? name : dir_ + "/" + name;
}

void E2eTest::WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string E2eTest::ReadFile(const std::string& name) const {
  // Read whole, not byte by byte: some files are tens of megabytes.
  std::ifstream in(Path(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool E2eTest::Exists(const std::string& name) const {
  struct stat st;
  return lstat(Path(name).c_str(), &st) == 0;
}

std::string E2eTest::RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

}  // namespace tolvane::e2e
