// A process that holds memory for a test: it takes the MiB its argument names, touches
// every page, says "ready" on standard output, and keeps it all until its standard input
// ends. Put in a memory cgroup beside the program, it is the other process of a container.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::vector<char> held(static_cast<std::size_t>(std::atoi(argv[1])) << 20);
  std::memset(held.data(), 1, held.size());
  if (write(1, "ready\n", 6) != 6) return 1;
  char byte;
  while (read(0, &byte, 1) > 0) {
  }
  return held[0] == 1 ? 0 : 1;
}
