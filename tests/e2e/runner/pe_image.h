// What the tests read from and do to a Windows program file (a PE image): where it asks to
// be loaded and how much address space it takes once loaded, and a copy of it moved to
// another base the way the Windows loader moves it when address space layout randomisation
// places it elsewhere.

#ifndef TOLVANE_TESTS_E2E_PE_IMAGE_H_
#define TOLVANE_TESTS_E2E_PE_IMAGE_H_

#include <cstdint>
#include <optional>
#include <string>

namespace tolvane::e2e {

struct PeLayout {
  std::uint64_t image_base = 0;  // the preferred base, from the optional header
  std::uint64_t image_size = 0;  // SizeOfImage: the bytes it spans once loaded
  bool is_64bit = false;         // PE32+ rather than PE32
};

// The layout of the 32-bit or 64-bit PE file at `path`; nullopt when it is none.
std::optional<PeLayout> ReadPeLayout(const std::string& path);

// The bytes of `image`, a 64-bit PE file, as the loader lays it out at `new_base`: every
// 64-bit base relocation moved by the distance to the new base, that base written into the
// header as the preferred one, and the header's checksum made again. Windows loads the copy
// at `new_base` with nothing left to relocate. Throws std::runtime_error when Windows could
// not move the image itself: not marked DYNAMIC_BASE, its relocations stripped, or one it
// cannot read.
std::string RebasedPeImage(std::string image, std::uint64_t new_base);

// Where the tests load a 64-bit Windows program away from its preferred base: high above
// 4 GiB, as the 0x7FF6... bases of Windows' high-entropy layout are, but in a stretch where
// Linux maps nothing into Wine's process, so that the load never collides; 64 KiB-aligned
// as Windows aligns images, and unlike the preferred base 0x140000000 in both halves of its
// 64 bits, so that an address cut to 32 bits or taken from the header lands elsewhere.
inline constexpr std::uint64_t kHighImageBase = 0x4FF65A7C0000;

// Writes the program file at `program`, rebased to `base`, into `folder` under its own
// name; gives the copy's path. Throws as RebasedPeImage does.
std::string WriteRebasedCopy(const std::string& program, const std::string& folder,
                             std::uint64_t base);

}  // namespace tolvane::e2e

#endif  // TOLVANE_TESTS_E2E_PE_IMAGE_H_
