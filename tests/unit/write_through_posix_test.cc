// Linux's write-through: a file whose data can sit in the cache is written through (and its
// write-back started), an object that keeps nothing to write through is left alone without
// a failure, and a regular file whose file system answers that it cannot write through is
// confirmed by nothing.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rt/os_error.h"
#include "rt/platform.h"

namespace tolvane {
namespace {

TEST(LinuxWriteThroughTest, FilesAreWrittenThroughAndOtherObjectsAreLeftAlone) {
  Platform& platform = HostPlatform();
  std::string file_path = ::testing::TempDir() + "write_through_XXXXXX";
  const int file = mkstemp(file_path.data());
  ASSERT_NE(file, -1);
  ASSERT_EQ(write(file, "abc", 3), 3);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const int null_device = open("/dev/null", O_WRONLY);
  ASSERT_NE(null_device, -1);

  const struct {
    const char* name;
    int fd;
  } objects[] = {{"regular file", file},
                 {"pipe", pipe_ends[1]},
                 {"socket", sockets[0]},
                 {"character device", null_device}};
  for (const auto& object : objects) {
    EXPECT_EQ(platform.FlushFileBuffers(object.fd), 0u) << object.name;
    EXPECT_EQ(platform.StartWriteBack(object.fd, 0, 3), 0u) << object.name;
  }

  for (const int fd : {file, pipe_ends[0], pipe_ends[1], sockets[0], sockets[1], null_device}) {
    close(fd);
  }
  unlink(file_path.c_str());
  // procfs takes no write-through (EINVAL) for its regular files: for a file, that answer
  // confirms nothing, whatever gave it.
  const int proc_file = open("/proc/self/comm", O_WRONLY);
  ASSERT_NE(proc_file, -1);
  EXPECT_EQ(platform.FlushFileBuffers(proc_file), kErrorInvalidFunction);
  close(proc_file);
  // A descriptor that is not open is a failure, not an object without a cache.
  EXPECT_EQ(platform.FlushFileBuffers(file), 6u);  // ERROR_INVALID_HANDLE
}

}  // namespace
}  // namespace tolvane
