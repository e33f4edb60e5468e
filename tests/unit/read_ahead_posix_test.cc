// Linux's read-ahead: a range longer than the device's own read-ahead window is read into
// the cache whole, not only its first window (which is all one request to the system
// reads).

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "rt/platform.h"

namespace tolvane {
namespace {

constexpr std::size_t kFileBytes = 24 << 20;  // far beyond any device's window

// How many of the file's pages are in the system's cache.
std::size_t PagesInCache(int fd) {
  void* map = mmap(nullptr, kFileBytes, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return 0;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((kFileBytes + page - 1) / page);
  std::size_t count = 0;
  if (mincore(map, kFileBytes, resident.data()) == 0) {
    for (const unsigned char flags : resident) count += flags & 1;
  }
  munmap(map, kFileBytes);
  return count;
}

TEST(LinuxReadAheadTest, ALongRangeIsReadIntoTheCacheWhole) {
  std::string path = ::testing::TempDir() + "read_ahead_XXXXXX";
  const int fd = mkstemp(path.data());
  ASSERT_NE(fd, -1);
  unlink(path.c_str());
  const std::vector<char> bytes(kFileBytes, 'r');
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(kFileBytes));
  ASSERT_EQ(fdatasync(fd), 0);
  ASSERT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
  const std::size_t pages = kFileBytes / static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (PagesInCache(fd) > pages / 2) {
    close(fd);
    GTEST_SKIP() << "the file system of " << ::testing::TempDir()
                 << " keeps its files' pages in memory (tmpfs?), so no read ahead can be seen";
  }

  // The request ends early at a piece that waited, which a busy machine may also cause (a
  // piece preempted for a millisecond): three tries, each from an empty cache.
  std::size_t in_cache = 0;
  for (int attempt = 0; attempt < 3 && in_cache < pages; ++attempt) {
    ASSERT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    ASSERT_EQ(HostPlatform().StartReadAhead(fd, 0, kFileBytes), 0u);
    // The reads were only started: wait for them, for five seconds at most.
    for (int tries = 0; tries < 100 && (in_cache = PagesInCache(fd)) < pages; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  EXPECT_EQ(in_cache, pages);
  close(fd);
}

}  // namespace
}  // namespace tolvane
