// Starting a child process: the one way the tests start a program, be it the program
// under test, Wine's own tools or a test file system's daemon.

#ifndef TOLVANE_TESTS_E2E_CHILD_PROCESS_H_
#define TOLVANE_TESTS_E2E_CHILD_PROCESS_H_

#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::e2e {

// A standard stream the child starts without.
inline constexpr int kClosedStream = -1;

struct ChildSetup {
  std::vector<std::string> argv;  // the program, looked up on PATH, and its arguments
  // The descriptors the child gets as its standard input, output and error, or
  // kClosedStream; every other descriptor is closed in the child.
  std::array<int, 3> streams = {kClosedStream, kClosedStream, kClosedStream};
  std::string folder = "";                  // the child's working folder; "" keeps ours
  std::vector<std::string> unset_env = {};  // taken out of the environment first
  std::vector<std::pair<std::string, std::string>> env = {};  // then set, in this order
  // Run in the child last, just before the program starts (limits, a cgroup to join);
  // false ends the child with status 127.
  std::function<bool()> last_steps = {};
};

// Starts the child and returns its process id; a child that cannot start the program
// ends with status 127. Throws std::runtime_error when no process can be made.
int StartChild(const ChildSetup& setup);

// Waits for the child to end: its exit status, or 128 + the number of the signal that
// ended it.
int AwaitChild(int pid);

// Runs `argv` to its end with every standard stream on /dev/null, `env` set and `folder`
// ("" keeps ours) as its working folder: no process it leaves behind (a server it starts)
// holds a test's pipes open. Gives the child's status as AwaitChild does.
int RunQuietly(const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& env = {},
               const std::string& folder = "");

// Runs `argv` to its end as RunQuietly does, with its standard output kept in `out`.
int RunForOutput(const std::vector<std::string>& argv, std::string* out);

}  // namespace tolvane::e2e

#endif  // TOLVANE_TESTS_E2E_CHILD_PROCESS_H_
