// The Linux entry point: the arguments come already split, as the process receives them.

#include "app/driver.h"
#include "rt/platform/platform_posix.h"

int main(int argc, char** argv) {
  // On the stack, not the heap: memory that runs out before RunProgram has put the
  // program's own handling in place would end the run in the C++ run-time's abort.
  tolvane::PosixPlatform platform;
  tolvane::RunProgram(platform, argc, argv);
}
