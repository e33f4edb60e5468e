// The Linux entry point: the arguments come already split, as the process receives them.

#include "app/driver.h"
#include "rt/platform/platform_posix.h"

int main(int argc, char** argv) {
  tolvane::PosixPlatform platform;
  tolvane::RunProgram(platform, argc, argv);
}
