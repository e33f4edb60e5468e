// The Linux entry point: the arguments come already split, as the process receives them.

#include <string>
#include <vector>

#include "app/driver.h"
#include "rt/platform_posix.h"

int main(int argc, char** argv) {
  tolvane::PosixPlatform platform;
  const std::vector<std::string> words(argv, argv + argc);
  tolvane::RunProgram(platform, words);
}
