// A file system for the tests that behaves like failing media. It serves one file,
// "/source", whose bytes come from a backing file, and misbehaves on request:
//
//   failing_fs BACKING CONTROL MOUNTPOINT [FUSE options, e.g. -f -s]
//
// Where a file BACKING.dest exists when it starts, it also serves "/dest", a writable file
// kept in that file, as the destination of a copy. Every request is logged on the
// standard output as one line, "REQUEST PATH" ("write /dest", "fsync /dest"), in the
// order the requests came, so that a test can see what the kernel asked and when.
//
// CONTROL is a text file of "key value" lines, read again before every request, so that
// a test can change the behaviour while a copy runs (replace it whole, with a rename):
//
//   size N            report N bytes as the file's size (default: the backing file's);
//                     reads never go past the reported size
//   fail_from N       a read that reaches byte N or beyond fails with EIO (a bad area)
//   serve_until N     reads give no byte at N or beyond, whatever the size says (a
//                     stale size, larger than what the file can give)
//   slow_ms N         every read waits N milliseconds before it is served
//   gone_after N E    once N bytes have been read (counted from the mount), every
//                     request fails with errno E
//                     (the device is gone, the mount is still there)
//   vanish_after N    once N bytes have been read, the next request ends this daemon
//                     unanswered: the mount loses its server, as when a drive is pulled,
//                     and every later call on it fails with ENOTCONN
//   fail_sync E       a request to write a file through to the device (fsync,
//                     fdatasync) fails with errno E, as a failed write-back would
//   fail_sync_above N with fail_sync, only a write-through of "dest" while it is longer
//                     than N bytes fails: a device that took no more than N of them
//
// Reads bypass the kernel's page cache, so each read of the program under test reaches
// this process as one request of the same size (up to the kernel's largest request, at
// least 128 KiB). Attributes are kept for no time: a size query reaches this process
// unless an earlier one came within the same clock tick. Writes bypass the cache as well,
// and the kernel passes every fsync and fdatasync on to this process.

#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr char kFileName[] = "source";
constexpr char kFilePath[] = "/source";
constexpr char kDestName[] = "dest";
constexpr char kDestPath[] = "/dest";
constexpr std::int64_t kNever = -1;

struct Control {
  std::int64_t size = kNever;  // kNever: the backing file's size
  std::int64_t fail_from = kNever;
  std::int64_t serve_until = kNever;
  std::int64_t slow_ms = 0;
  std::int64_t gone_after = kNever;
  int gone_errno = EIO;
  std::int64_t vanish_after = kNever;
  int sync_errno = 0;  // 0: write-through requests succeed
  std::int64_t sync_above = kNever;  // kNever: every write-through fails with sync_errno
};

int backing_fd = -1;
int dest_fd = -1;  // -1: no "/dest"
std::string control_path;
std::int64_t bytes_served = 0;

Control ReadControl() {
  Control control;
  FILE* file = std::fopen(control_path.c_str(), "r");
  if (file == nullptr) return control;
  char key[32];
  long long value = 0;
  while (std::fscanf(file, "%31s %lld", key, &value) == 2) {
    const std::string name = key;
    if (name == "size") control.size = value;
    if (name == "fail_from") control.fail_from = value;
    if (name == "serve_until") control.serve_until = value;
    if (name == "slow_ms") control.slow_ms = value;
    if (name == "vanish_after") control.vanish_after = value;
    if (name == "fail_sync") control.sync_errno = static_cast<int>(value);
    if (name == "fail_sync_above") control.sync_above = value;
    if (name == "gone_after") {
      control.gone_after = value;
      int error = EIO;
      if (std::fscanf(file, "%d", &error) == 1) control.gone_errno = error;
    }
  }
  std::fclose(file);
  return control;
}

// One line per request, written at once: the daemon may end without warning.
void LogRequest(const char* request, const char* path) {
  std::printf("%s %s\n", request, path);
  std::fflush(stdout);
}

bool IsDest(const char* path) { return dest_fd != -1 && std::strcmp(path, kDestPath) == 0; }

bool Reached(std::int64_t threshold) { return threshold != kNever && bytes_served >= threshold; }

// Every request starts here: a vanished drive ends the daemon without an answer, a gone
// device fails the request. Returns 0 or the negated errno to answer with.
int Arrive(const Control& control) {
  if (Reached(control.vanish_after)) _exit(0);
  if (Reached(control.gone_after)) return -control.gone_errno;
  return 0;
}

std::int64_t ReportedSize(const Control& control) {
  if (control.size != kNever) return control.size;
  struct stat st;
  return fstat(backing_fd, &st) == 0 ? st.st_size : 0;
}

void* Init(fuse_conn_info*, fuse_config* config) {
  config->direct_io = 1;
  config->kernel_cache = 0;
  config->attr_timeout = 0;
  config->entry_timeout = 0;
  config->negative_timeout = 0;
  return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  LogRequest("getattr", path);
  const Control control = ReadControl();
  if (const int error = Arrive(control)) return error;
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (IsDest(path)) {
    struct stat backing;
    if (fstat(dest_fd, &backing) == -1) return -errno;
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = backing.st_size;
    return 0;
  }
  if (std::strcmp(path, kFilePath) != 0) return -ENOENT;
  st->st_mode = S_IFREG | 0444;
  st->st_nlink = 1;
  st->st_size = ReportedSize(control);
  return 0;
}

int ReadDir(const char* path, void* entries, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  LogRequest("readdir", path);
  if (const int error = Arrive(ReadControl())) return error;
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(entries, ".", nullptr, 0, fuse_fill_dir_flags{});
  fill(entries, "..", nullptr, 0, fuse_fill_dir_flags{});
  fill(entries, kFileName, nullptr, 0, fuse_fill_dir_flags{});
  if (dest_fd != -1) fill(entries, kDestName, nullptr, 0, fuse_fill_dir_flags{});
  return 0;
}

int Open(const char* path, fuse_file_info* info) {
  LogRequest("open", path);
  if (const int error = Arrive(ReadControl())) return error;
  if (IsDest(path)) return 0;
  if (std::strcmp(path, kFilePath) != 0) return -ENOENT;
  if ((info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  return 0;
}

int Read(const char* path, char* buffer, std::size_t count, off_t offset, fuse_file_info*) {
  LogRequest("read", path);
  const Control control = ReadControl();
  if (const int error = Arrive(control)) return error;
  if (IsDest(path)) {
    const ssize_t n = pread(dest_fd, buffer, count, offset);
    return n < 0 ? -errno : static_cast<int>(n);
  }
  if (control.slow_ms > 0) {
    const timespec pause{static_cast<time_t>(control.slow_ms / 1000),
                         static_cast<long>(control.slow_ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
  }
  std::int64_t size = ReportedSize(control);
  if (control.serve_until != kNever) size = std::min(size, control.serve_until);
  if (offset >= size) return 0;
  const std::int64_t wanted = std::min<std::int64_t>(static_cast<std::int64_t>(count), size - offset);
  if (control.fail_from != kNever && offset + wanted > control.fail_from) return -EIO;
  const ssize_t n = pread(backing_fd, buffer, static_cast<std::size_t>(wanted), offset);
  if (n < 0) return -errno;
  bytes_served += n;
  return static_cast<int>(n);
}

int Write(const char* path, const char* bytes, std::size_t count, off_t offset,
          fuse_file_info*) {
  LogRequest("write", path);
  if (const int error = Arrive(ReadControl())) return error;
  if (!IsDest(path)) return -EROFS;
  const ssize_t n = pwrite(dest_fd, bytes, count, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

// A size set through an open handle (ftruncate), as a copy cuts its destination back.
int Truncate(const char* path, off_t size, fuse_file_info*) {
  LogRequest("truncate", path);
  if (const int error = Arrive(ReadControl())) return error;
  if (!IsDest(path)) return -EROFS;
  return ftruncate(dest_fd, size) == 0 ? 0 : -errno;
}

// fsync and fdatasync (datasync non-zero) alike: the backing file stands for the device.
int Fsync(const char* path, int, fuse_file_info*) {
  LogRequest("fsync", path);
  const Control control = ReadControl();
  if (const int error = Arrive(control)) return error;
  if (control.sync_errno == 0) return 0;
  struct stat st;
  const bool refused = control.sync_above == kNever ||
                       (IsDest(path) && fstat(dest_fd, &st) == 0 && st.st_size > control.sync_above);
  return refused ? -control.sync_errno : 0;
}

// The other requests an open file brings: answered, unless the drive is gone.
int Flush(const char* path, fuse_file_info*) {
  LogRequest("flush", path);
  return Arrive(ReadControl());
}
int Release(const char* path, fuse_file_info*) {
  LogRequest("release", path);
  return Arrive(ReadControl());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: failing_fs BACKING CONTROL MOUNTPOINT [FUSE options]\n");
    return 2;
  }
  backing_fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (backing_fd == -1) {
    std::perror(argv[1]);
    return 2;
  }
  // The daemon may change its working directory once mounted.
  dest_fd = open((std::string(argv[1]) + ".dest").c_str(), O_RDWR | O_CLOEXEC);
  control_path = argv[2];
  if (control_path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) control_path = std::string(cwd) + "/" + control_path;
  }

  fuse_operations operations{};
  operations.init = Init;
  operations.getattr = GetAttr;
  operations.readdir = ReadDir;
  operations.open = Open;
  operations.read = Read;
  operations.write = Write;
  operations.fsync = Fsync;
  operations.truncate = Truncate;
  operations.flush = Flush;
  operations.release = Release;

  std::vector<char*> fuse_argv{argv[0]};
  fuse_argv.insert(fuse_argv.end(), argv + 3, argv + argc);
  return fuse_main(static_cast<int>(fuse_argv.size()), fuse_argv.data(), &operations, nullptr);
}
