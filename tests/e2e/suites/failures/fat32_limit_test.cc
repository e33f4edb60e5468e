// What the program says at FAT32's largest file, 4 GiB less one byte: a source larger than
// that copied onto a FAT32 stick. The destination is put on the image (by mtools, straight
// into the image file) 3 MiB short of the limit as a beginning of the source, whose bytes
// are zeros (a sparse file), so that the run resumes there and meets the limit within a few
// blocks. It ends with an error line and a true verdict, the destination no larger than the
// limit and still a beginning of the source; the next run adds nothing and says so.
//
// Only the kernel's FAT driver holds files that large: fusefat writes no file past 2 GiB.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "e2e/runner/child_process.h"
#include "e2e/rigs/disk_file_system.h"
#include "e2e/runner/fault_campaign.h"
#include "e2e/rigs/loop_device.h"
#include "e2e/rigs/media_run.h"

namespace tolvane::e2e {
namespace {

constexpr std::int64_t kLargestFile = (std::int64_t{4} << 30) - 1;
constexpr std::int64_t kBegun = kLargestFile - (3 << 20);

const FileSystemKind& KernelFat32() {
  static const FileSystemKind kind{"FAT32", kLargestFile + (std::int64_t{256} << 20),
                                   {"mkfs.vfat", "-F", "32"}, "vfat", {}, {}, {}, false};
  return kind;
}

// True when the bytes of `path` from `from` to its end are all zeros.
bool ZerosFrom(const std::string& path, std::int64_t from) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return false;
  std::string piece(std::size_t{1} << 20, '\0');
  bool zeros = true;
  for (ssize_t n; zeros && (n = pread(fd, piece.data(), piece.size(), from)) > 0; from += n) {
    zeros = piece.find_first_not_of('\0') >= static_cast<std::size_t>(n);
  }
  close(fd);
  return zeros;
}

class ReleaseBuildFat32LimitTest : public E2eTest {};

TEST_F(ReleaseBuildFat32LimitTest, ACopyPastTheLargestFileEndsWithAnErrorAndATrueVerdict) {
  if (const std::string why = Unavailable(KernelFat32()); !why.empty()) {
    GTEST_SKIP() << why << "; fusefat writes no file past 2 GiB, so FAT32's largest file "
                 << "(4 GiB less one byte) cannot be reached here";
  }
  if (RunQuietly({"sh", "-c", "command -v mcopy"}) != 0) {
    GTEST_SKIP() << "mcopy is missing (apt-get install mtools)";
  }
  ASSERT_EQ(MakeFileSystem(KernelFat32(), Path("image")), "");
  for (const auto& [name, size] : {std::pair{"source", kLargestFile + (1 << 20)},
                                   std::pair{"begun", kBegun}}) {
    WriteFile(name, "");
    ASSERT_EQ(truncate(Path(name).c_str(), size), 0) << name;
  }
  ASSERT_EQ(RunQuietly({"mcopy", "-i", Path("image"), Path("begun"), "::copy"}), 0);
  LoopDevice stick;
  ASSERT_EQ(stick.Attach(Path("image")), "");
  ASSERT_EQ(stick.Mount("vfat", Path("medium")), "");

  const RunResult run = Run({"source", "medium/copy", "1M"}, TimedRun());
  const std::int64_t size = SizeOf(Path("medium/copy"));
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(StartsWithErrorLine(run.out)) << run.out;
  EXPECT_EQ(ReadLastLine(run.out).outcome, Outcome::kIncomplete) << run.out;
  EXPECT_EQ(ReadLastLine(run.out).count, size - kBegun) << run.out;
  EXPECT_LE(size, kLargestFile);
  EXPECT_TRUE(ZerosFrom(Path("medium/copy"), kBegun - (1 << 20)));

  ASSERT_EQ(stick.Remount(), "");
  const RunResult rerun = Run({"source", "medium/copy", "1M"}, TimedRun());
  EXPECT_TRUE(StartsWithErrorLine(rerun.out)) << rerun.out;
  EXPECT_TRUE(rerun.out.ends_with(IncompleteLine("0"))) << rerun.out;
  EXPECT_EQ(SizeOf(Path("medium/copy")), size);
}

}  // namespace
}  // namespace tolvane::e2e
