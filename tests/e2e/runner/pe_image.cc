/*
 * Reads and rewrites PE images held whole in a std::string, finding each field by its byte offset.
 * FindHeaders checks the signatures and yields a Headers, from which the later steps work out
 * where their fields lie. ReadPeLayout needs just that and a few reads. RebasedPeImage goes on to
 * shift the relocated addresses, then writes the new base, then the checksum, which covers both.
 * WriteRebasedCopy wraps this with reading and writing files. Malformed input ends in Refuse,
 * whose exception ReadPeLayout turns into nullopt and the other two let through.
 */
#include "e2e/runner/pe_image.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tolvane::e2e {
namespace {

// The PE format's fields, as offsets from the header that holds them (all little-endian,
// as are the machines the tests run on).
constexpr std::size_t kNewHeaderAt = 0x3C;  // e_lfanew, in the DOS header
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint16_t kRelocsStripped = 0x0001;  // in the file header's characteristics
constexpr std::uint16_t kDynamicBase = 0x0040;     // in DllCharacteristics
constexpr std::uint32_t kBaseRelocationDirectory = 5;
constexpr unsigned kRelocationPadding = 0;  // IMAGE_REL_BASED_ABSOLUTE: fills a block
constexpr unsigned kRelocationDir64 = 10;   // IMAGE_REL_BASED_DIR64: a 64-bit address

// Being [[noreturn]], it lets FileOffsetOf end in a call to it without returning a value.
[[noreturn]] void Refuse(const std::string& why) {
  throw std::runtime_error("cannot move the PE image: " + why);
}

template <typename T>
T Get(const std::string& bytes, std::size_t at) {
  // The first test keeps the subtraction from wrapping when `at` lies past the end; comparing `at
  // + sizeof(T)` instead could overflow.
  if (at > bytes.size() || bytes.size() - at < sizeof(T)) Refuse("it is cut short");
  T value;
  // Copied rather than read through a cast pointer, since `at` need not be aligned for T.
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// Overwrites in place and never grows the string, so offsets found earlier stay valid. Callers
// name T explicitly, because it sets how many bytes are written.
template <typename T>
void Put(std::string& bytes, std::size_t at, T value) {
  if (at > bytes.size() || bytes.size() - at < sizeof(T)) Refuse("it is cut short");
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Where the fields the tests use lie in one image.
struct Headers {
  std::size_t file_header = 0;
  std::size_t optional_header = 0;
  bool is_64bit = false;

  // PE32 has one more 4-byte field before a 4-byte base, PE32+ an 8-byte base: both end at 32, so
  // the offsets below up to 70 serve both formats.
  std::size_t ImageBaseAt() const { return optional_header + (is_64bit ? 24 : 28); }
  std::size_t SizeOfImageAt() const { return optional_header + 56; }
  std::size_t CheckSumAt() const { return optional_header + 64; }
  std::size_t DllCharacteristicsAt() const { return optional_header + 70; }
  // Four stack and heap sizes before this field grow from 4 to 8 bytes each in PE32+, hence 92 +
  // 16 = 108.
  std::size_t DirectoryCountAt() const { return optional_header + (is_64bit ? 108 : 92); }
  std::size_t DirectoryAt(std::uint32_t index) const {
    // Skips the 4-byte count, then 8 bytes (address and size) per entry: entry 5 of a PE32+ image
    // is at 108 + 4 + 40 = 152.
    return DirectoryCountAt() + 4 + 8 * std::size_t{index};
  }
};

Headers FindHeaders(const std::string& image) {
  if (image.compare(0, 2, "MZ") != 0) Refuse("no DOS header");
  Headers headers;
  const std::size_t signature = Get<std::uint32_t>(image, kNewHeaderAt);
  if (Get<std::uint32_t>(image, signature) != 0x00004550) Refuse("no PE signature");  // "PE\0\0"
  headers.file_header = signature + 4;
  headers.optional_header = headers.file_header + kFileHeaderSize;
  const auto magic = Get<std::uint16_t>(image, headers.optional_header);
  if (magic != kPe32Magic && magic != kPe32PlusMagic) Refuse("an unknown optional header");
  headers.is_64bit = magic == kPe32PlusMagic;
  return headers;
}

// The place in the file of `length` bytes at `rva` once loaded; they must lie in the file
// data of one section.
std::size_t FileOffsetOf(const std::string& image, const Headers& headers, std::uint32_t rva,
                         std::size_t length) {
  const auto count = Get<std::uint16_t>(image, headers.file_header + 2);
  const auto optional_size = Get<std::uint16_t>(image, headers.file_header + 16);
  // The section table follows the optional header at the size the file declares, which varies with
  // the number of directories.
  const std::size_t table = headers.optional_header + optional_size;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t section = table + i * kSectionHeaderSize;
    const auto address = Get<std::uint32_t>(image, section + 12);
    const auto raw_size = Get<std::uint32_t>(image, section + 16);
    const auto raw_at = Get<std::uint32_t>(image, section + 20);
    // With address 0x5000 and raw_size 0x200, 8 bytes at 0x51F8 just fit (0x200 - 0x1F8 = 8),
    // while at 0x51F9 they do not. The tests run in this order so that neither subtraction wraps.
    if (rva >= address && rva - address < raw_size && raw_size - (rva - address) >= length) {
      return std::size_t{raw_at} + (rva - address);
    }
  }
  Refuse("a relocation outside the sections' file data");
}

// Adds `delta` to every address the image's base relocations name.
void Relocate(std::string& image, const Headers& headers, std::uint64_t delta) {
  // The caller must have checked that the directory count reaches this entry.
  const auto rva = Get<std::uint32_t>(image, headers.DirectoryAt(kBaseRelocationDirectory));
  const auto size = Get<std::uint32_t>(image, headers.DirectoryAt(kBaseRelocationDirectory) + 4);
  if (size == 0) Refuse("it has no base relocations");
  const std::size_t start = FileOffsetOf(image, headers, rva, size);
  for (std::size_t block = start; block + 8 <= start + size;) {
    const auto page = Get<std::uint32_t>(image, block);
    const auto block_size = Get<std::uint32_t>(image, block + 4);
    // A size of 0 would keep the loop on the same block forever; one too large would read entries
    // past the directory.
    if (block_size < 8 || block_size > start + size - block) Refuse("a bad relocation block");
    for (std::size_t at = block + 8; at + 2 <= block + block_size; at += 2) {
      const auto entry = Get<std::uint16_t>(image, at);
      // The top 4 bits are the type, the low 12 the offset in the page: 0xA1F8 in the block for
      // page 0x5000 is type 10 at 0x51F8.
      const unsigned type = entry >> 12;
      if (type == kRelocationPadding) continue;
      if (type != kRelocationDir64) Refuse("a relocation of type " + std::to_string(type));
      const std::size_t target = FileOffsetOf(image, headers, page + (entry & 0xFFFu), 8);
      // Unsigned addition wraps modulo 2^64, so a move to a lower base works too.
      Put<std::uint64_t>(image, target, Get<std::uint64_t>(image, target) + delta);
    }
    block += block_size;
  }
}

// The header's checksum: the file's 16-bit words summed with their carries folded back in,
// the checksum field itself counted as zero, plus the file's length.
std::uint32_t Checksum(const std::string& image, std::size_t checksum_at) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < image.size(); i += 2) {
    std::uint64_t word = static_cast<unsigned char>(image[i]);
    // In a file of odd length the last byte counts as the low half of a word.
    if (i + 1 < image.size()) word |= std::uint64_t{static_cast<unsigned char>(image[i + 1])} << 8;
    if (i >= checksum_at && i < checksum_at + 4) word = 0;
    sum += word;
    // Folding after each word keeps the sum within 16 bits: 0xFFFF + 0x0002 = 0x10001 becomes
    // 0x0002.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + image.size());
}

}  // namespace

std::optional<PeLayout> ReadPeLayout(const std::string& path) {
  // The headers lie in the first pages of the file.
  std::string start(8192, '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  // A short file leaves the stream failed but its bytes counted; a missing one leaves an empty
  // string, which FindHeaders refuses.
  start.resize(static_cast<std::size_t>(in.gcount()));
  try {
    const Headers headers = FindHeaders(start);
    PeLayout layout;
    layout.image_base = headers.is_64bit ? Get<std::uint64_t>(start, headers.ImageBaseAt())
                                         : Get<std::uint32_t>(start, headers.ImageBaseAt());
    layout.image_size = Get<std::uint32_t>(start, headers.SizeOfImageAt());
    layout.is_64bit = headers.is_64bit;
    return layout;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

std::string RebasedPeImage(std::string image, std::uint64_t new_base) {
  const Headers headers = FindHeaders(image);
  if (!headers.is_64bit) Refuse("it is no 64-bit image");
  if ((Get<std::uint16_t>(image, headers.DllCharacteristicsAt()) & kDynamicBase) == 0) {
    Refuse("it is not marked DYNAMIC_BASE");
  }
  if ((Get<std::uint16_t>(image, headers.file_header + 18) & kRelocsStripped) != 0 ||
      Get<std::uint32_t>(image, headers.DirectoryCountAt()) <= kBaseRelocationDirectory) {
    Refuse("its relocations are stripped");
  }
  const auto old_base = Get<std::uint64_t>(image, headers.ImageBaseAt());
  // From 0x140000000 to 0x4FF65A7C0000 the distance is 0x4FF51A7C0000, so a stored 0x140001000
  // becomes 0x4FF65A7C1000.
  Relocate(image, headers, new_base - old_base);
  Put<std::uint64_t>(image, headers.ImageBaseAt(), new_base);
  Put<std::uint32_t>(image, headers.CheckSumAt(), Checksum(image, headers.CheckSumAt()));
  return image;
}

std::string WriteRebasedCopy(const std::string& program, const std::string& folder,
                             std::uint64_t base) {
  std::ostringstream bytes;
  bytes << std::ifstream(program, std::ios::binary).rdbuf();
  // Rebased before the folder is made, so a refused image leaves nothing on disk. A program that
  // cannot be opened arrives here as empty bytes and is refused as well.
  const std::string rebased = RebasedPeImage(bytes.str(), base);
  const std::filesystem::path copy =
      std::filesystem::path(folder) / std::filesystem::path(program).filename();
  std::filesystem::create_directories(folder);
  // Replaces a file of that name, so `folder` must not be the one `program` itself is in.
  std::ofstream(copy, std::ios::binary) << rebased;
  return copy.string();
}

}  // namespace tolvane::e2e
