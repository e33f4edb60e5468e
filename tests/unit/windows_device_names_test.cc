/*
 * Checks NamesDiskOrVolume against a table of Windows paths, each paired with the expected answer.
 * The paths that must be recognised spell a whole disk, partition, volume or CD drive through the
 * device, NT or object-root prefixes, in any letter case. The rest differ in small ways, such as a
 * closing separator, a missing number or a missing prefix, and must be turned down. The function
 * is given just the string, so no such device has to exist on the machine running the test.
 */
#include "rt/platform/windows_device_names.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane {
namespace {

struct DeviceNameCase {
  std::u16string path;
  bool disk_or_volume;
};

// Dots have to be resolved before the name is judged: in \\.\C:\..\E: the ".." takes C: away and
// leaves E:, a volume, though the path looks like something below C:.
TEST(NamesDiskOrVolumeTest, EverySpellingOfADiskPartitionOrVolumeWithNothingAfterIt) {
  const DeviceNameCase cases[] = {
      {u"\\\\.\\PhysicalDrive1", true},
      {u"\\\\?\\physicaldrive12", true},
      {u"\\\\.\\E:", true},
      {u"\\\\?\\e:", true},
      {u"\\\\?\\Volume{5d1c3b4a-0000-0000-0000-100000000000}", true},
      {u"\\\\.\\HarddiskVolume3", true},
      {u"\\\\.\\Harddisk0Partition1", true},
      {u"\\\\.\\CdRom0", true},
      // The device form drops the dots and spaces at the end of a name, resolves "." and
      // "..", and reaches the same devices through the object folders' links.
      {u"\\\\.\\E:.", true},
      {u"\\\\.\\E: ", true},
      {u"\\\\.\\E: . .", true},
      {u"\\\\.\\PhysicalDrive0.", true},
      {u"\\\\.\\C:\\..\\E:", true},
      {u"\\\\.\\.\\E:", true},
      {u"\\\\.\\Global\\E:", true},
      {u"\\\\.\\GLOBAL\\global\\E:", true},
      // The NT form.
      {u"\\??\\E:", true},
      {u"\\??\\PhysicalDrive0", true},
      // From the root of the object namespace.
      {u"\\\\?\\GLOBALROOT\\??\\E:", true},
      {u"\\\\?\\GLOBALROOT\\GLOBAL??\\E:", true},
      {u"\\\\.\\GLOBALROOT\\DosDevices\\E:", true},
      {u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3", true},
      {u"\\\\.\\globalroot\\device\\harddiskvolume3.", true},
      {u"\\\\?\\GLOBALROOT\\Device\\Harddisk0\\Partition1", true},
      {u"\\\\?\\GLOBALROOT\\Device\\Harddisk0\\DR0", true},
      {u"\\\\?\\GLOBALROOT\\Device\\CdRom0", true},
      // A file or folder on one, or another kind of device.
      {u"\\\\?\\Volume{5d1c3b4a-0000-0000-0000-100000000000}\\", false},
      {u"\\\\.\\E:\\", false},
      {u"\\\\.\\E:\\.", false},
      {u"\\\\.\\E:\\..", false},
      {u"\\\\?\\E:\\copy.bin", false},
      {u"\\??\\E:\\copy.bin", false},
      {u"\\\\.\\Global\\E:\\copy.bin", false},
      {u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3\\copy.bin", false},
      {u"\\\\?\\GLOBALROOT\\Device\\Harddisk0\\Partition1\\copy.bin", false},
      {u"\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share\\copy.bin", false},
      {u"\\\\?\\GLOBALROOT\\Device\\Null", false},
      {u"\\\\?\\GLOBALROOT", false},
      {u"\\\\.\\PhysicalDrive", false},
      {u"\\\\.\\PhysicalDrive1x", false},
      {u"\\\\.\\Harddisk0", false},
      {u"\\\\.\\Harddisk0Partition", false},
      {u"\\\\.\\Volume{", false},
      {u"\\\\.\\NUL", false},
      {u"\\\\.\\COM1", false},
      {u"\\\\.\\pipe\\name", false},
      {u"\\\\?\\UNC\\server\\share", false},
      {u"E:", false},
      {u"E:.", false},
      {u"PhysicalDrive1", false},
  };
  for (const DeviceNameCase& c : cases) {
    // The paths label their own failures. Cutting each unit down to a char loses nothing, as the
    // table holds ASCII alone.
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    EXPECT_EQ(NamesDiskOrVolume(c.path), c.disk_or_volume);
  }
}

}  // namespace
}  // namespace tolvane
