#include "e2e/rigs/janitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "e2e/runner/child_process.h"

namespace tolvane::e2e::janitor {
namespace {

// Reads "+kind what" and "-kind what" lines to the end of its input, then undoes each
// thing listed more often than taken off, the last first. A process is killed only while
// its start time is still the one listed, and a loop device detached only while its file
// is still the one listed, so that a number the system has since given to another user
// is left alone.
constexpr char kWatcher[] = R"sh(
all=
while IFS= read -r line; do all="$all$line
"; done
printf '%s' "$all" | awk '
  { key = substr($0, 2) }
  /^\+/ { order[++n] = key; held[key]++ }
  /^-/ { held[key]-- }
  END { for (i = n; i >= 1; --i) if (held[order[i]] > 0) { print order[i]; held[order[i]]-- } }' |
while read -r kind what when; do
  case $kind in
    process)
      started=$(sed 's/.*) //' "/proc/$what/stat" 2>/dev/null | cut -d' ' -f20)
      [ "$started" = "$when" ] && kill -KILL "$what" ;;
    mount) umount -l "$what" 2>/dev/null || fusermount3 -u -z "$what" ;;
    loop) [ "$(losetup -n -O BACK-FILE "$what" 2>/dev/null)" = "$when" ] && losetup -d "$what" ;;
  esac
done
)sh";

// The write end of the watcher's pipe, the watcher started at the first use.
int Pipe() {
  static const int fd = [] {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    // setsid -f leaves the watcher in a session of its own, no child of this process.
    const int pid = StartChild({.argv = {"setsid", "-f", "sh", "-c", kWatcher},
                                .streams = {ends[0], null_fd, null_fd}});
    AwaitChild(pid);
    close(null_fd);
    close(ends[0]);
    return ends[1];
  }();
  return fd;
}

void Send(char sign, const std::string& what) {
  const std::string line = sign + what + "\n";
  if (write(Pipe(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("the clean-up watcher is gone");
  }
}

// The process's start time in clock ticks after boot, as /proc/PID/stat gives it.
std::string StartTime(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 0; i < 20; ++i) fields >> field;
  return field;
}

// What was listed for each process held: the start time cannot be read once it has ended.
std::map<int, std::string>& HeldProcesses() {
  static std::map<int, std::string> held;
  return held;
}

}  // namespace

void HoldProcess(int pid) {
  const std::string what = "process " + std::to_string(pid) + " " + StartTime(pid);
  HeldProcesses()[pid] = what;
  Send('+', what);
}

void ReleaseProcess(int pid) {
  const auto held = HeldProcesses().find(pid);
  if (held == HeldProcesses().end()) return;
  Send('-', held->second);
  HeldProcesses().erase(held);
}
void HoldMount(const std::string& mountpoint) { Send('+', "mount " + mountpoint); }
void ReleaseMount(const std::string& mountpoint) { Send('-', "mount " + mountpoint); }
void HoldLoopDevice(const std::string& device, const std::string& file) {
  Send('+', "loop " + device + " " + file);
}
void ReleaseLoopDevice(const std::string& device, const std::string& file) {
  Send('-', "loop " + device + " " + file);
}

}  // namespace tolvane::e2e::janitor
