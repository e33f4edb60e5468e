// The Linux entry point: the arguments come already split, as the process receives them.

#include "app/driver.h"
#include "rt/platform.h"

int main(int argc, char** argv) { tolvane::RunProgram(tolvane::HostPlatform(), argc, argv); }
