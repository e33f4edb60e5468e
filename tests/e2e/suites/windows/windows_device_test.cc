// What the Windows build takes for a disk, a partition or a volume, and how it tells one
// file from another, under Wine with drive letters of its own: a drive whose device is a
// plain file or a block device (a link "x::" in the prefix's dosdevices folder), and drives
// on file systems whose files Wine numbers with a volume serial of 0 (tmpfs).

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "e2e/runner/harness.h"
#include "e2e/rigs/loop_device.h"
#include "e2e/rigs/small_disk.h"
#include "e2e/runner/wine.h"

namespace tolvane::e2e {
namespace {

class WindowsDeviceTest : public E2eTest {
 protected:
  void TearDown() override {
    for (const std::string& link : links_) unlink(link.c_str());
  }

  // Makes `name` ("v:" for the drive's folder, "v::" for its device) in the prefix's
  // dosdevices folder a link to `target`.
  void MapDrive(const std::string& name, const std::string& target) {
    const std::string prefix = PrepareWine(ProgramCommand(), {}).at("WINEPREFIX");
    const std::string link = prefix + "/dosdevices/" + name;
    unlink(link.c_str());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
    links_.push_back(link);
  }

  std::vector<std::string> links_;
};

// Every name by which the program can reach drive `letter`'s device itself.
std::vector<std::string> SpellingsOfTheDevice(char letter) {
  const std::string drive = std::string(1, letter) + ":";
  return {R"(\\.\)" + drive,         R"(\\?\)" + drive,          R"(\\.\)" + drive + ".",
          R"(\\.\)" + drive + " ",   R"(\??\)" + drive,          R"(\\.\Global\)" + drive,
          R"(\\.\C:\..\)" + drive,   "//./" + drive,             R"(\\?\GLOBALROOT\??\)" + drive};
}

// Each spelling of a drive whose device is an empty file (which would take the copy and
// say 完了) or a block device (which Wine measures as empty) is refused before a byte is
// written; a plain path to the block device is refused by what the opened handle reaches.
TEST_F(WindowsDeviceTest, DriveDeviceUnderEveryNameIsRefusedAndKeepsItsBytes) {
  const std::string image = Path("device.img");
  WriteFile("disk.img", std::string(1 << 20, '\0'));
  LoopDevice loop;
  if (const std::string why = loop.Attach(Path("disk.img")); !why.empty()) GTEST_SKIP() << why;
  MapDrive("v:", dir_);
  MapDrive("v::", image);
  MapDrive("w:", dir_);
  MapDrive("w::", loop.Device());
  WriteFile("src.bin", std::string(100, 's'));

  std::vector<std::string> destinations = SpellingsOfTheDevice('V');
  for (const std::string& name : SpellingsOfTheDevice('w')) destinations.push_back(name);
  destinations.push_back(WindowsPath(loop.Device()));
  for (const std::string& dest : destinations) {
    SCOPED_TRACE(dest);
    WriteFile("device.img", "");
    const RunResult result = Run({"src.bin", dest, "64K"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, ErrorLine("Access denied") + FallbackLine());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile("device.img"), "");
    EXPECT_TRUE(ReadFile(loop.Device()) == std::string(1 << 20, '\0'))
        << "the block device was written";
  }
}

// Wine gives the files of a drive on tmpfs a volume serial of 0, and numbers them by their
// inodes, which start afresh on each tmpfs: the first file on two such drives has the same
// serial and number. Those numbers are unknown, not equal: standard output on the other
// drive's file is no reason to refuse, and on the destination itself it is still refused.
TEST_F(WindowsDeviceTest, FilesOnDrivesWithoutASerialAreToldApartByTheirPaths) {
  SmallDisk first;
  SmallDisk second;
  if (const std::string why = first.Mount(Path("first"), 1 << 20); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ASSERT_EQ(second.Mount(Path("second"), 1 << 20), "");
  MapDrive("t:", Path("first"));
  MapDrive("u:", Path("second"));
  WriteFile("first/dst.bin", "");
  WriteFile("second/log.txt", "");
  struct stat dst;
  struct stat log;
  ASSERT_EQ(stat(Path("first/dst.bin").c_str(), &dst), 0);
  ASSERT_EQ(stat(Path("second/log.txt").c_str(), &log), 0);
  ASSERT_EQ(dst.st_ino, log.st_ino) << "the two files must share their number for this test";
  WriteFile("src.bin", "source");

  RunResult result = Run({}, {.command_line = R"(src.bin T:\dst.bin 1M > U:\log.txt)"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile("first/dst.bin"), "source");
  EXPECT_EQ(ReadFile("second/log.txt"), CompleteLine("6"));

  result = Run({}, {.command_line = R"(src.bin T:\dst.bin 1M >> T:\dst.bin)"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, ErrorLine("Access denied"));
  EXPECT_EQ(ReadFile("first/dst.bin"), "source");
}

}  // namespace
}  // namespace tolvane::e2e
