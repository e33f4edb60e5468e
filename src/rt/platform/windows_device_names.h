// Which names a Windows program can give the system for a whole disk, a partition or a
// volume, kept apart from the system calls so that they can be tested anywhere. The system
// reads such names in more than one way: the device form ("\\.\") drops the dots and spaces
// at the end of a name and resolves "." and ".."; the NT form ("\??\") is taken as it
// stands; links in the system's object folders ("Global", "GLOBALROOT") lead to the same
// devices under other names. A name is judged here as the system would read it.
// Paths here use '\' only.

#ifndef TOLVANE_RT_PLATFORM_WINDOWS_DEVICE_NAMES_H_
#define TOLVANE_RT_PLATFORM_WINDOWS_DEVICE_NAMES_H_

#include <string_view>

namespace tolvane {

// True for a path in the device, extended or NT form that names a whole disk, a partition
// or a volume rather than a file on it, with nothing after the name (with a closing
// separator they name the volume's root folder). Letters in any case. Among them:
//   \\.\PhysicalDrive1   \\.\E:   \\.\E:.   \??\E:   \\.\Global\E:   \\?\Volume{GUID}
//   \\.\HarddiskVolume3   \\.\Harddisk0Partition1   \\?\GLOBALROOT\Device\Harddisk0\DR0
bool NamesDiskOrVolume(std::u16string_view path);

}  // namespace tolvane

#endif  // TOLVANE_RT_PLATFORM_WINDOWS_DEVICE_NAMES_H_
