/* The cost floor of tolvane's design: the same system calls per block and nothing else.
 *
 *   floor SOURCE DESTINATION BLOCK-BYTES [kernel]
 *
 * Each block is an end test of one statx of the source asking its size alone, against the
 * position the loop counts itself, one read of the whole block and one write of what the
 * read returned; each time a whole MiB has been written since the last, one
 * sync_file_range that sets the device writing it. The destination is opened or created
 * without being shortened and both files start at the destination's size, as in tolvane,
 * so the benchmark compares like with like. No messages, no error texts, no checkpoints: a
 * failure is status 1.
 *
 * With "kernel" the read and the write of each block are one sendfile, which copies inside
 * the kernel: what the end test's call would cost in a design whose blocks never pass
 * through the program's memory (two calls a block, as dd makes, and one copy of the bytes
 * instead of two).
 *
 *   floor call-cost
 *
 * prints the microseconds a system call that does nothing (getppid) takes on this machine,
 * the best of 5 batches of a million: the least any call a block adds, whatever it asks.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int AtEnd(int fd, off_t position) {
  struct statx st;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_SIZE, &st) != 0) exit(1);
  return position >= (off_t)st.stx_size;
}

static void WriteAll(int fd, const char* bytes, ssize_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, bytes, (size_t)count);
    if (written <= 0) exit(1);
    bytes += written;
    count -= written;
  }
}

static double Seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

// Through syscall(), so that the C library answers nothing from a cache of its own.
static int PrintCallCost(void) {
  const long calls = 1000000;
  double best = 0;
  for (int batch = 0; batch < 5; batch++) {
    const double start = Seconds();
    for (long i = 0; i < calls; i++) syscall(SYS_getppid);
    const double took = Seconds() - start;
    if (batch == 0 || took < best) best = took;
  }
  printf("%.2f\n", best / (double)calls * 1e6);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "call-cost") == 0) return PrintCallCost();
  if (argc != 4 && !(argc == 5 && strcmp(argv[4], "kernel") == 0)) return 2;
  const int in_kernel = argc == 5;
  const long block = strtol(argv[3], NULL, 10);
  if (block < 1) return 2;
  const int source = open(argv[1], O_RDONLY | O_CLOEXEC);
  const int dest = open(argv[2], O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (source < 0 || dest < 0) return 1;
  const off_t resume = lseek(dest, 0, SEEK_END);
  if (resume < 0 || lseek(source, resume, SEEK_SET) < 0) return 1;
  char* buffer = calloc((size_t)block, 1);
  if (buffer == NULL) return 1;
  off_t position = resume;
  off_t written_back = resume;
  while (!AtEnd(source, position)) {
    ssize_t n;
    if (in_kernel) {
      n = sendfile(dest, source, NULL, (size_t)block);
      if (n < 0) return 1;
    } else {
      n = read(source, buffer, (size_t)block);
      if (n < 0) return 1;
      WriteAll(dest, buffer, n);
    }
    position += n;
    if (position - written_back >= (1 << 20)) {
      const off_t length = position - written_back;
      if (sync_file_range(dest, written_back, length, SYNC_FILE_RANGE_WRITE) != 0) return 1;
      written_back = position;
    }
  }
  return 0;
}
