// A test-only library that the end-to-end tests preload into the program: from the Nth
// allocation on (TOLVANE_FAIL_ALLOCATION=N, counted from the start of the process), every
// allocation through the C library fails, as it does when memory is exhausted. The first
// refusal writes a mark into the file that TOLVANE_FAILED_ALLOCATION_MARK names, so that a
// test can tell a run the refusal reached from one that ended before it.

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

constexpr long kNotRead = -2;
constexpr long kNever = -1;

long fail_from = kNotRead;
long allocations = 0;
bool marked = false;

// Neither reading the environment nor writing the mark allocates.
void Mark() {
  marked = true;
  const char* path = getenv("TOLVANE_FAILED_ALLOCATION_MARK");
  if (path == nullptr) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd == -1) return;
  const ssize_t ignored = write(fd, "failed\n", 7);
  (void)ignored;
  close(fd);
}

bool Refuse() {
  if (fail_from == kNotRead) {
    const char* value = getenv("TOLVANE_FAIL_ALLOCATION");
    fail_from = value != nullptr ? atol(value) : kNever;
  }
  ++allocations;
  if (fail_from == kNever || allocations < fail_from) return false;
  if (!marked) Mark();
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return Refuse() ? nullptr : __libc_malloc(size); }

void* calloc(std::size_t count, std::size_t size) {
  return Refuse() ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
  return Refuse() ? nullptr : __libc_realloc(block, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  return Refuse() ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  void* made = memalign(alignment, size);
  if (made == nullptr) return ENOMEM;
  *block = made;
  return 0;
}

}  // extern "C"
