// Sizes and positions beyond 32 bits, end to end against every build: where the machine's
// word is 32 bits (armhf, 32-bit Windows) a size or position held in one would wrap or be
// cut. The files are sparse, so a source of more than 4 GiB costs only the few megabytes
// of data it holds, and each run copies only those.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "e2e/runner/harness.h"

namespace tolvane::e2e {
namespace {

constexpr std::int64_t k4GiB = std::int64_t{1} << 32;
constexpr std::int64_t kMiB = 1 << 20;

class LargeFileTest : public E2eTest {
 protected:
  // Writes `bytes` at `offset` of the file, extending it where needed; what lies before
  // and was never written stays a hole.
  void WriteAt(const std::string& name, std::int64_t offset, const std::string& bytes) {
    const int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_NE(fd, -1);
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset),
              static_cast<ssize_t>(bytes.size()));
    close(fd);
  }

  std::string ReadAt(const std::string& name, std::int64_t offset, std::size_t count) const {
    std::string bytes(count, '\0');
    const int fd = open(Path(name).c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd == -1 ? -1 : pread(fd, bytes.data(), count, offset);
    if (fd != -1) close(fd);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  }

  std::int64_t SizeOf(const std::string& name) const {
    const int fd = open(Path(name).c_str(), O_RDONLY | O_CLOEXEC);
    const off_t size = fd == -1 ? -1 : lseek(fd, 0, SEEK_END);
    if (fd != -1) close(fd);
    return size;
  }
};

// A source of 4 GiB and 3 MiB whose data (a random window of 4 MiB, the rest holes)
// straddles the 4 GiB mark, resumed from destinations that end at the edges of 32 bits.
TEST_F(LargeFileTest, ResumeFromPositionsAtAndBeyond4GiBCopiesTheRestExactly) {
  constexpr std::int64_t kSourceSize = k4GiB + 3 * kMiB;
  constexpr std::int64_t kDataStart = k4GiB - kMiB;
  const std::string data = RandomBytes(4 * kMiB, 24);
  WriteAt("src.bin", kDataStart, data);
  ASSERT_EQ(SizeOf("src.bin"), kSourceSize);

  struct Case {
    const char* behaviour;
    std::int64_t dest_size;
  };
  const Case cases[] = {
      // On Windows a position whose low 32 bits are all set looks like a failed call.
      {"one byte short of 4 GiB, all 32 bits set", k4GiB - 1},
      {"exactly 4 GiB, the low 32 bits all clear", k4GiB},
      {"beyond 4 GiB, at an odd position", k4GiB + kMiB + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    std::remove(Path("dst.bin").c_str());
    // The destination is a beginning of the source: its holes, then the data up to its end.
    WriteAt("dst.bin", kDataStart, data.substr(0, c.dest_size - kDataStart));
    ASSERT_EQ(SizeOf("dst.bin"), c.dest_size);

    const RunResult result = Run({"src.bin", "dst.bin", "64K"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, CompleteLine(std::to_string(kSourceSize - c.dest_size)));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(SizeOf("dst.bin"), kSourceSize);
    EXPECT_TRUE(ReadAt("dst.bin", kDataStart, data.size()) == data)
        << "the data around the resume point differs from the source's";
  }
}

// The largest buffer is a quarter of a 32-bit address space or more: the system may refuse
// it, or give it and the copy goes on; either way the run ends with its lines, never with a
// crash, and the destination is a copy or untouched.
TEST_F(LargeFileTest, LargestBufferCopiesOrIsOutOfMemoryButNeverEndsTheRun) {
  const std::string source = RandomBytes(100000, 25);
  WriteFile("src.bin", source);
  WriteFile("dst.bin", source.substr(0, 1000));
  const RunResult result = Run({"src.bin", "dst.bin", "1024M"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  if (result.out == CompleteLine("99000")) {
    EXPECT_EQ(ReadFile("dst.bin"), source);
  } else {
    EXPECT_EQ(result.out, ErrorLine("Out of memory") + IncompleteLine("0"));
    EXPECT_EQ(ReadFile("dst.bin"), source.substr(0, 1000));
  }
}

}  // namespace
}  // namespace tolvane::e2e
