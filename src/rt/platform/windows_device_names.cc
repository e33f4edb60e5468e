#include "rt/platform/windows_device_names.h"

#include <string>
#include <vector>

#include "rt/platform/windows_paths.h"

namespace tolvane {
namespace {

// The prefixes "\\.\", "\\?\" and "\??\" are all this long.
constexpr std::size_t kPrefixLength = 4;

using Names = std::vector<std::u16string_view>;

char16_t Lower(char16_t unit) {
  return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

// `text` starts with `prefix`, letters compared without their case (ASCII only).
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  }
  return true;
}

bool EqualsNoCase(std::u16string_view text, std::u16string_view word) {
  return text.size() == word.size() && StartsWithNoCase(text, word);
}

// How many decimal digits `text` starts with.
std::size_t DigitsAtStart(std::u16string_view text) {
  std::size_t count = 0;
  while (count < text.size() && text[count] >= u'0' && text[count] <= u'9') ++count;
  return count;
}

// `name` is `word` followed by a number and nothing else.
bool IsNumbered(std::u16string_view name, std::u16string_view word) {
  if (!StartsWithNoCase(name, word)) return false;
  const std::u16string_view number = name.substr(word.size());
  return !number.empty() && DigitsAtStart(number) == number.size();
}

// "E:", a drive letter and its colon.
bool IsDriveLetter(std::u16string_view name) {
  if (name.size() != 2 || name[1] != u':') return false;
  return (name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z');
}

// A name the system drops nothing from is kept; "x. . " loses its dots and spaces.
std::u16string_view WithoutClosingDotsAndSpaces(std::u16string_view name) {
  while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.remove_suffix(1);
  return name;
}

// The names after the prefix, read as the device form is read: "." dropped, ".." taking
// the name before it away, dots and spaces at the end of a name dropped. Empty when the
// path ends in a separator, "." or "..": it then names a folder, never a device.
Names NamesAfterPrefix(std::u16string_view rest) {
  Names names;
  for (std::size_t start = 0;;) {
    const std::size_t separator = rest.find(u'\\', start);
    const std::u16string_view name = rest.substr(
        start, separator == std::u16string_view::npos ? std::u16string_view::npos
                                                      : separator - start);
    const bool last = separator == std::u16string_view::npos;
    if (last && (name.empty() || name == u"." || name == u"..")) return {};
    if (name == u"..") {
      if (!names.empty()) names.pop_back();
    } else if (const std::u16string_view kept = WithoutClosingDotsAndSpaces(name);
               !kept.empty()) {
      names.push_back(kept);
    }
    if (last) return names;
    start = separator + 1;
  }
}

// A name in the folder of the devices' DOS names ("\??", what "\\.\" opens).
bool IsDiskOrVolumeLink(std::u16string_view name) {
  if (IsDriveLetter(name) || IsNumbered(name, u"PhysicalDrive") ||
      IsNumbered(name, u"HarddiskVolume") || IsNumbered(name, u"CdRom")) {
    return true;
  }
  if (StartsWithNoCase(name, u"Volume{")) return name.back() == u'}';
  // HarddiskNPartitionM
  constexpr std::u16string_view kHarddisk = u"Harddisk";
  if (!StartsWithNoCase(name, kHarddisk)) return false;
  const std::u16string_view disk = name.substr(kHarddisk.size());
  const std::size_t digits = DigitsAtStart(disk);
  return digits > 0 && IsNumbered(disk.substr(digits), u"Partition");
}

// The names below "\Device" of the disk, partition and volume devices themselves:
// "HarddiskVolume3", "CdRom0", "Harddisk0\Partition1", "Harddisk0\DR0".
bool IsDiskOrVolumeDevice(const Names& names) {
  if (names.size() == 1) {
    return IsNumbered(names[0], u"HarddiskVolume") || IsNumbered(names[0], u"CdRom");
  }
  return names.size() == 2 && IsNumbered(names[0], u"Harddisk") &&
         (IsNumbered(names[1], u"Partition") || IsNumbered(names[1], u"DR"));
}

// The folders of the object namespace that hold the DOS names of devices.
bool IsDosDevicesFolder(std::u16string_view name) {
  return EqualsNoCase(name, u"??") || EqualsNoCase(name, u"GLOBAL??") ||
         EqualsNoCase(name, u"DosDevices");
}

}  // namespace

bool NamesDiskOrVolume(std::u16string_view path) {
  if (!IsExtendedOrDevicePath(path)) return false;
  Names names = NamesAfterPrefix(path.substr(kPrefixLength));
  std::size_t first = 0;
  // "Global" leads back to the same folder; "GLOBALROOT" to the root of the namespace.
  while (first < names.size()) {
    if (EqualsNoCase(names[first], u"Global")) {
      ++first;
    } else if (EqualsNoCase(names[first], u"GLOBALROOT") && first + 1 < names.size() &&
               IsDosDevicesFolder(names[first + 1])) {
      first += 2;
    } else if (EqualsNoCase(names[first], u"GLOBALROOT") && first + 1 < names.size() &&
               EqualsNoCase(names[first + 1], u"Device")) {
      return IsDiskOrVolumeDevice(Names(names.begin() + first + 2, names.end()));
    } else {
      break;
    }
  }
  return names.size() == first + 1 && IsDiskOrVolumeLink(names[first]);
}

}  // namespace tolvane
