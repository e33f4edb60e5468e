#include "e2e/runner/wine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "e2e/runner/child_process.h"

namespace tolvane::e2e {
namespace {

namespace fs = std::filesystem;
using Variables = std::map<std::string, std::string>;

constexpr char kDefaultLocale[] = "C";
constexpr char kReadyMark[] = ".tolvane-ready";

// Wine's own messages stay out of the captured streams; no Mono or Gecko installer and no
// desktop menu entries are wanted in a test prefix.
const Variables& QuietWine() {
  static const Variables variables = {
      {"WINEDEBUG", "-all"},
      {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
  };
  return variables;
}

std::string WineServer(const std::string& loader) {
  const std::size_t slash = loader.rfind('/');
  return slash == std::string::npos ? "wineserver" : loader.substr(0, slash + 1) + "wineserver";
}

// The locale variables of a run: LC_ALL=C, as the harness sets it, under the run's own.
Variables LocaleOf(const Variables& env) {
  Variables locale = {{"LC_ALL", kDefaultLocale}};
  for (const auto& [name, value] : env) {
    if (name == "LANG" || name.rfind("LC_", 0) == 0) locale[name] = value;
  }
  return locale;
}

// The folder name of a locale's prefix: LC_ALL when it is set, otherwise every variable
// that takes part.
std::string PrefixName(const Variables& locale) {
  std::string name = locale.at("LC_ALL");
  if (name.empty()) {
    for (const auto& [variable, value] : locale) {
      if (!value.empty()) name += (name.empty() ? "" : "+") + variable + "=" + value;
    }
  }
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+' &&
        c != '=') {
      c = '_';
    }
  }
  return name.empty() ? kDefaultLocale : name;
}

Variables PrefixEnvironment(const std::string& prefix, const Variables& locale) {
  Variables env = QuietWine();
  env.insert(locale.begin(), locale.end());
  env["WINEPREFIX"] = prefix;
  return env;
}

void Require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("Wine set-up failed: " + what);
}

// The prefix of the default runs. Windows has no C locale: Wine takes English (United
// States), whose thousands separator is ",", where the Linux C locale has none. The user's
// own setting, as the regional settings would store it, empties the separator, so that the
// expected lines of the default runs hold for both builds.
void MakeDefaultPrefix(const std::string& loader, const std::string& prefix) {
  const auto env = PrefixEnvironment(prefix, LocaleOf({}));
  Require(RunQuietly({loader, "wineboot", "--init"}, env) == 0, "wineboot in " + prefix);
  Require(RunQuietly({loader, "reg", "add", R"(HKCU\Control Panel\International)", "/v",
                      "sThousand", "/t", "REG_SZ", "/d", "", "/f"},
                     env) == 0,
          "the thousands separator in " + prefix);
  // The registry reaches the disk when the wineserver ends.
  RunQuietly({WineServer(loader), "-w"}, env);
}

// Another locale's prefix starts as a copy of the default one; Wine replaces the regional
// settings with the new locale's own at its first run there.
void CopyPrefix(const std::string& from, const std::string& to) {
  const std::string partial = to + ".partial";
  fs::remove_all(partial);
  fs::copy(from, partial, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove(fs::path(partial) / kReadyMark);
  fs::rename(partial, to);
}

// Holds an exclusive lock on a file for as long as it lives: several test processes may
// set up the same prefix at once.
class FileLock {
 public:
  explicit FileLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT, 0666)) {
    Require(fd_ >= 0 && flock(fd_, LOCK_EX) == 0, "the lock " + path);
  }
  ~FileLock() { close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

void EnsurePrefix(const std::string& loader, const std::string& root,
                  const std::string& prefix) {
  if (fs::exists(fs::path(prefix) / kReadyMark)) return;
  const std::string default_prefix = root + "/" + kDefaultLocale;
  if (!fs::exists(fs::path(default_prefix) / kReadyMark)) {
    fs::remove_all(default_prefix);
    MakeDefaultPrefix(loader, default_prefix);
    std::ofstream(fs::path(default_prefix) / kReadyMark);
  }
  if (prefix == default_prefix) return;
  fs::remove_all(prefix);
  CopyPrefix(default_prefix, prefix);
  std::ofstream(fs::path(prefix) / kReadyMark);
}

// A wineserver that stays for a while after its last program, so that the runs of a test
// process do not each start one; a freshly started one gets a first run of its own, which
// starts Wine's services with no test's pipes attached. Looked for before every run: a
// server left idle for its time goes, and a run that started a session itself would give
// Wine's services its standard streams, and their messages and crashes its standard error.
void EnsureServer(const std::string& loader, const std::string& program,
                  const std::string& prefix, const Variables& locale) {
  const auto env = PrefixEnvironment(prefix, locale);
  constexpr char kPersistSeconds[] = "-p120";
  if (RunQuietly({WineServer(loader), kPersistSeconds}, env) == 0) {
    RunQuietly({loader, program}, env);
  }
}

bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

}  // namespace

bool IsWineCommand(const std::vector<std::string>& command) {
  if (command.size() < 2) return false;
  const std::string name = fs::path(command[0]).filename().string();
  return name.rfind("wine", 0) == 0;
}

Variables PrepareWine(const std::vector<std::string>& command, const Variables& env) {
  const std::string& loader = command.front();
  const std::string& program = command.back();
  Require(loader.find('/') == std::string::npos || IsExecutable(loader),
          "no Wine loader at " + loader);
  Require(fs::exists(program), "no program at " + program +
                                   " (build it with: cmake --workflow --preset windows)");
  const Variables locale = LocaleOf(env);
  const std::string root = fs::path(program).parent_path().string() + "/wine-prefixes";
  const std::string prefix = root + "/" + PrefixName(locale);

  static std::set<std::string> ready;  // prefixes this process has already made ready
  if (ready.count(prefix) == 0) {
    fs::create_directories(root);
    FileLock lock(root + "/.lock");
    EnsurePrefix(loader, root, prefix);
    ready.insert(prefix);
  }
  // Another test process's first run in a new session goes before this run.
  FileLock server_lock(prefix + ".server-lock");
  EnsureServer(loader, program, prefix, locale);
  Variables variables = QuietWine();
  variables["WINEPREFIX"] = prefix;
  return variables;
}

int RunInPrefix(const std::vector<std::string>& command, const std::vector<std::string>& words,
                const Variables& env) {
  Variables variables = PrepareWine(command, env);
  const Variables locale = LocaleOf(env);
  variables.insert(locale.begin(), locale.end());
  std::vector<std::string> argv = {command.front()};
  argv.insert(argv.end(), words.begin(), words.end());
  return RunQuietly(argv, variables);
}

std::string WindowsPath(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace tolvane::e2e
