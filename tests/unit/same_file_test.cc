/*
 * Runs a table of file identity pairs through IsSameRegularFile. The volume and both halves of the
 * index decide when they are known on both sides, and a volume or index of 0 counts as unknown.
 * With unknown numbers on either side, only equal locations make the files the same.
 */
#include "rt/same_file.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// Without a location, an identity whose numbers are unknown matches nothing, not even its equal:
// File(0, 12) against File(0, 12) gives false.
FileIdentity File(std::uint64_t volume, std::uint64_t index, std::uint64_t index_high = 0,
                  std::string location = "") {
  FileIdentity identity;
  identity.kind = FileKind::kRegularFile;
  identity.volume = volume;
  identity.index = index;
  identity.index_high = index_high;
  identity.location = std::move(location);
  return identity;
}

struct SameFileCase {
  const char* what;
  FileIdentity a;
  FileIdentity b;
  bool same;
};

TEST(IsSameRegularFileTest, KnownNumbersDecideAndUnknownOnesFallBackToTheSystemsPath) {
  // Carries the numbers of the file it is paired with, 7 and 12, so only its kind can make the
  // answer false.
  FileIdentity device = File(7, 12);
  device.kind = FileKind::kDevice;
  const SameFileCase cases[] = {
      {"the same volume and number", File(7, 12), File(7, 12), true},
      {"another number", File(7, 12), File(7, 13), false},
      {"another volume", File(7, 12), File(8, 12), false},
      {"128-bit numbers equal in their low half only", File(7, 12, 1), File(7, 12, 2), false},
      {"128-bit numbers equal whole", File(7, 12, 1), File(7, 12, 1), true},
      {"known numbers win over the paths", File(7, 12, 0, "\\\\?\\D:\\a"),
       File(7, 13, 0, "\\\\?\\D:\\a"), false},
      {"volume 0 on both sides, the same number, no path", File(0, 12), File(0, 12), false},
      {"number 0 on both sides, no path", File(7, 0), File(7, 0), false},
      {"volume 0, the same number, other paths", File(0, 12, 0, "\\\\?\\D:\\a"),
       File(0, 12, 0, "\\\\?\\E:\\a"), false},
      {"volume 0, other numbers, the same path", File(0, 12, 0, "\\\\?\\D:\\a"),
       File(0, 13, 0, "\\\\?\\D:\\a"), true},
      {"known on one side only, the same path", File(7, 12, 0, "\\\\?\\D:\\a"),
       File(0, 0, 0, "\\\\?\\D:\\a"), true},
      {"a device is never the same regular file", device, File(7, 12), false},
  };
  for (const SameFileCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Both orders are tried because a pair may be known on one side only: a check that looked at
    // a's numbers alone would answer rightly one way round and wrongly the other.
    EXPECT_EQ(IsSameRegularFile(c.a, c.b), c.same);
    EXPECT_EQ(IsSameRegularFile(c.b, c.a), c.same);
  }
}

}  // namespace
}  // namespace tolvane
