// End-to-end harness: runs the built program as a user would, in a fresh temporary
// folder, and captures its standard output, standard error and exit status.
//
// The program under test is the Linux binary, or whatever TOLVANE_E2E_COMMAND names: a
// command prefix and a program separated by spaces (the Windows build under Wine, the
// arm64 build under qemu), so that one suite runs against every build.

#ifndef TOLVANE_TESTS_E2E_HARNESS_H_
#define TOLVANE_TESTS_E2E_HARNESS_H_

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/expected_lines.h"

namespace tolvane::e2e {

struct RunResult {
  int status = -1;       // the exit status, or 128 + signal number
  std::string out;       // standard output, as bytes
  std::string err;       // standard error, as bytes
};

// A run that goes on while the test acts on it (kills it, starts another beside it).
struct StartedRun {
  int pid = -1;
  // The read ends of the captured streams, -1 when not captured; `err_fd` is the near side
  // of the terminal for a run with standard error on one.
  int out_fd = -1;
  int err_fd = -1;
  std::optional<std::chrono::seconds> time_limit = std::nullopt;
};

struct RunOptions {
  // Standard output goes to this path instead of being captured ("/dev/full", ...).
  std::optional<std::string> stdout_path = std::nullopt;
  bool close_stdout = false;                  // start with descriptor 1 closed
  // Set in the environment after LC_ALL=C (the default locale of every run).
  std::map<std::string, std::string> env = {};
  bool unprivileged = false;                  // run as nobody through setpriv
  // Standard output is this descriptor, which the caller keeps (and reads) itself.
  std::optional<int> stdout_fd = std::nullopt;
  // Resource limits of the child: its address space (RLIMIT_AS) and the size of the
  // files it writes (RLIMIT_FSIZE, with SIGXFSZ at its default action, as after ulimit -f).
  std::optional<rlim_t> address_space_limit = std::nullopt;
  std::optional<rlim_t> file_size_limit = std::nullopt;
  // The Windows build only: the arguments as one command-line text, handed to the program
  // as typed (from a batch file, "command.bat" in the temporary folder, run by cmd) in
  // place of the argument list.
  std::optional<std::string> command_line = std::nullopt;
  // A run still going after this long is killed, so that a hang fails the test (with
  // status 128 + SIGKILL) instead of holding it for ever.
  std::optional<std::chrono::seconds> time_limit = std::nullopt;
  // Commands the program runs under, put before it on the command line ("timeout", a
  // fault injector, ...).
  std::vector<std::string> wrapper = {};
  // The folder of a cgroup (v1 or v2) that the child joins before the program starts.
  std::optional<std::string> cgroup = std::nullopt;
  // Standard error is a terminal (the far side of a pseudo-terminal, 80 columns wide, not
  // the child's controlling terminal), as when a person runs the program; what the
  // program writes there is captured as `err`, with the terminal's line ends.
  bool stderr_on_terminal = false;
  // Standard output on that same terminal too (with `stderr_on_terminal`): all the
  // program writes is captured as `err`, as a person running it sees it.
  bool stdout_on_terminal = false;
  // A copy of the program under test (a rebased tolvane.exe, ...) to run in its place,
  // under the same command prefix.
  std::optional<std::string> program = std::nullopt;
};

// True when the locale `name` (ja_JP.UTF-8, ...) is installed on this machine.
bool LocaleInstalled(const std::string& name);

// The program the tests run when TOLVANE_E2E_COMMAND names none. Each test program that
// uses the harness defines it in default_program.cc, built with that program's path.
extern const char* const kDefaultProgram;

// True when the tests run against a Linux binary of this machine (no command prefix).
bool TestingNativeBuild();
// True when the tests run against the Windows build (under Wine).
bool TestingWindowsBuild();
// The command that runs the program under test: its prefix, then the program.
std::vector<std::string> ProgramCommand();
// The program under test: the last word of the command.
std::string ProgramPath();

// The Windows build only: runs one of Wine's own programs (reg, ...) with `words` in the
// Wine prefix of the runs whose variables are `env`; gives its exit status.
int RunWineProgram(const std::vector<std::string>& words,
                   const std::map<std::string, std::string>& env);

class E2eTest : public ::testing::Test {
 protected:
  E2eTest();
  ~E2eTest() override;

  // Runs the program with `args` (without the program name) in the temporary folder.
  // Under Wine, a run that Wine itself failed (e2e/runner/wine_failure.h) runs again, at most
  // kWineRetries times, from the folder as the first found it; each retry is printed. A
  // failure of the program is never run again, nor is a run with options.stdout_fd.
  RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {});
  // Run in two halves: Start returns as soon as the program runs; Finish waits for its end
  // and collects what it wrote. Nothing is run again here: a test that may run again
  // asks WineOwnFailureOf.
  StartedRun Start(const std::vector<std::string>& args, const RunOptions& options = {});
  static RunResult Finish(StartedRun& run);
  // The line of the run's standard error that shows Wine itself failed, not the program;
  // empty when none does and for every run of a Linux build.
  static std::string WineOwnFailureOf(const RunResult& result, const RunOptions& options = {});

  // Paths are relative to the temporary folder unless absolute.
  std::string Path(const std::string& name) const;
  void WriteFile(const std::string& name, const std::string& bytes);
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Deterministic pseudo-random bytes.
  static std::string RandomBytes(std::size_t size, unsigned seed = 1);

  std::string dir_;

 private:
  // The program under test as an unprivileged run can start it: the build may lie in a
  // folder other users cannot search (a clone under /root or made by mktemp -d), so such
  // runs start a copy in a folder of the test's own that everyone can search.
  std::string ReachableProgram(const std::string& program);

  std::string reachable_dir_;
};

}  // namespace tolvane::e2e

#endif  // TOLVANE_TESTS_E2E_HARNESS_H_
