// Runs a Windows test program under Wine, in the prefix the end-to-end runs use beside it
// (made on first use, see wine.h), with this process's standard streams; ends with the
// program's status, or 2 when Wine could not be made ready.
//
//   tolvane_wine_run LOADER PROGRAM [ARGUMENT...]

#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/wine.h"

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
    std::map<std::string, std::string> env = PrepareWine({words[0], words[1]}, locale);
    env.insert(locale.begin(), locale.end());
    return AwaitChild(StartChild(
        {.argv = words, .streams = {0, 1, 2}, .env = {env.begin(), env.end()}}));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
