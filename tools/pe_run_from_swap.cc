// Marks a Windows program to run from the page file when it is started from removable or
// network media: sets IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP and IMAGE_FILE_NET_RUN_FROM_SWAP in
// the file header of the PE image named on the command line, in place.
//
// Windows reads a program's code from its file as it needs it. A program run from the stick
// or share it is rescuing would die of an in-page error inside its own image the moment
// that medium fails, before it could say what happened; with these flags the loader copies
// the whole image to the page file first. GNU ld has no option for them.
//
// The image checksum is brought up to date as well: ld and objcopy write one, and a flag
// changed under it would leave it wrong. A checksum that is already wrong, or a file that is
// no PE image, is refused, so that a change in the tools that write the image cannot pass
// unnoticed. Built for the machine that runs the build; the same bytes in give the same
// bytes out, so the build stays reproducible.
//
//   pe_run_from_swap IMAGE

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t kRemovableRunFromSwap = 0x0400;
constexpr std::uint16_t kNetRunFromSwap = 0x0800;

// Offsets in the image: the DOS header's pointer to the PE signature; after that
// signature (4 bytes), the file header (20 bytes) holds Characteristics at 18; the optional
// header that follows starts with its magic and holds CheckSum at 64, in both the 32-bit
// and the 64-bit layout.
constexpr std::size_t kNewHeaderPointer = 0x3C;
constexpr std::size_t kCharacteristics = 4 + 18;
constexpr std::size_t kOptionalHeader = 4 + 20;
constexpr std::size_t kCheckSum = kOptionalHeader + 64;
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;

std::uint16_t Read16(const std::vector<unsigned char>& image, std::size_t at) {
  return static_cast<std::uint16_t>(image[at] | image[at + 1] << 8);
}

std::uint32_t Read32(const std::vector<unsigned char>& image, std::size_t at) {
  return Read16(image, at) | static_cast<std::uint32_t>(Read16(image, at + 2)) << 16;
}

void Write16(std::vector<unsigned char>& image, std::size_t at, std::uint16_t value) {
  image[at] = static_cast<unsigned char>(value & 0xFF);
  image[at + 1] = static_cast<unsigned char>(value >> 8);
}

void Write32(std::vector<unsigned char>& image, std::size_t at, std::uint32_t value) {
  Write16(image, at, static_cast<std::uint16_t>(value & 0xFFFF));
  Write16(image, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// The image checksum as the loader and the image tools compute it: the file's 16-bit
// little-endian words (an odd last byte padded with zero) added with the carry folded back
// in at every step, the checksum field itself left out, plus the file's length.
std::uint32_t ImageChecksum(const std::vector<unsigned char>& image, std::size_t field) {
  std::uint32_t sum = 0;
  for (std::size_t at = 0; at < image.size(); at += 2) {
    if (at == field || at == field + 2) continue;
    const std::uint32_t word =
        image[at] | (at + 1 < image.size() ? static_cast<std::uint32_t>(image[at + 1]) << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum + static_cast<std::uint32_t>(image.size());
}

int Fail(const std::string& path, const char* why) {
  std::fprintf(stderr, "pe_run_from_swap: %s: %s\n", path.c_str(), why);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pe_run_from_swap IMAGE\n");
    return 2;
  }
  const std::string path = argv[1];
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (!in || size < 0) return Fail(path, "cannot be read");
  std::vector<unsigned char> image(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(image.data()), size);
  if (!in) return Fail(path, "cannot be read");
  in.close();

  if (image.size() < kNewHeaderPointer + 4 || image[0] != 'M' || image[1] != 'Z') {
    return Fail(path, "no DOS header");
  }
  const std::size_t pe = Read32(image, kNewHeaderPointer);
  if (pe > image.size() || image.size() - pe < kCheckSum + 4 ||
      Read32(image, pe) != 0x00004550) {  // "PE\0\0"
    return Fail(path, "no PE header");
  }
  const std::uint16_t magic = Read16(image, pe + kOptionalHeader);
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) return Fail(path, "unknown optional header");
  const std::size_t checksum_field = pe + kCheckSum;
  // The field's offset is even (the headers are 8-byte aligned), as the word sum needs.
  if (checksum_field % 2 != 0) return Fail(path, "checksum field at an odd offset");
  const std::uint32_t stored = Read32(image, checksum_field);
  if (stored != 0 && stored != ImageChecksum(image, checksum_field)) {
    return Fail(path, "its checksum is already wrong");
  }

  Write16(image, pe + kCharacteristics,
          Read16(image, pe + kCharacteristics) | kRemovableRunFromSwap | kNetRunFromSwap);
  // An image without a checksum keeps none.
  if (stored != 0) Write32(image, checksum_field, ImageChecksum(image, checksum_field));

  std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(pe));
  out.write(reinterpret_cast<const char*>(image.data() + pe),
            static_cast<std::streamsize>(kCheckSum + 4));
  out.close();
  if (!out) return Fail(path, "cannot be written");
  return 0;
}
