// Runs a Windows test program under Wine, in the prefix the end-to-end runs use beside it
// (made on first use, see wine.h); ends with the program's status, or 2 when Wine could not
// be made ready. What the run writes on its standard output and error comes out on this
// process's standard output once it has ended. A run that Wine itself failed before the
// program wrote its first line, or with a failure of its own (wine_failure.h), runs again,
// at most twice, and says so; a failure of the program is never run again.
//
//   tolvane_wine_run LOADER PROGRAM [ARGUMENT...]

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/runner/child_process.h"
#include "e2e/runner/pe_image.h"
#include "e2e/runner/wine.h"
#include "e2e/runner/wine_failure.h"

namespace tolvane::e2e {
namespace {

// The first line every GoogleTest program writes: once it is out, the program has run.
constexpr const char* kProgramStarted = "Running main() from";

// Runs the command with its output and error in a file of its own, not a pipe, so that no
// process Wine leaves behind can hold the run open; `*output` gets what it wrote.
int RunInto(const std::vector<std::string>& words, const std::map<std::string, std::string>& env,
            std::string* output) {
  char name[] = "/tmp/tolvane-wine-run.XXXXXX";
  const int file = mkstemp(name);
  if (file == -1) throw std::runtime_error("no file for the run's output");
  unlink(name);
  const int status = AwaitChild(
      StartChild({.argv = words, .streams = {0, file, file}, .env = {env.begin(), env.end()}}));
  output->clear();
  char buffer[4096];
  lseek(file, 0, SEEK_SET);
  for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;) {
    output->append(buffer, static_cast<std::size_t>(n));
  }
  close(file);
  return status;
}

// Why the run is Wine's failure rather than the program's, or "".
std::string WineFailed(int status, const std::string& output, const std::string& program) {
  if (status == 0) return "";
  if (output.find(kProgramStarted) == std::string::npos) {
    return "status " + std::to_string(status) + " before the program's first line";
  }
  return WineOwnFailure(output, ReadPeLayout(program));
}

}  // namespace
}  // namespace tolvane::e2e

int main(int argc, char** argv) {
  using namespace tolvane::e2e;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LOADER PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> words(argv + 1, argv + argc);
  // The prefix of the default runs, whose locale is C.
  const std::map<std::string, std::string> locale = {{"LC_ALL", "C"}};
  try {
    for (int retries = 0;; ++retries) {
      std::map<std::string, std::string> env = PrepareWine({words[0], words[1]}, locale);
      env.insert(locale.begin(), locale.end());
      std::string output;
      const int status = RunInto(words, env, &output);
      std::fwrite(output.data(), 1, output.size(), stdout);
      const std::string failure = WineFailed(status, output, words[1]);
      if (failure.empty() || retries == kWineRetries) return status;
      std::printf("Wine itself failed, not the program (%s): running it again, retry %d of %d\n",
                  failure.c_str(), retries + 1, kWineRetries);
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
