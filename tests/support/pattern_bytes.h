// Bytes of no simple pattern, none of them zero, so that no block of one source agrees
// with a block of another made from another seed.

#ifndef TOLVANE_TESTS_SUPPORT_PATTERN_BYTES_H_
#define TOLVANE_TESTS_SUPPORT_PATTERN_BYTES_H_

#include <cstddef>
#include <string>

namespace tolvane {

inline std::string PatternBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = 2463534242u + seed;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>('!' + state % 90);
  }
  return bytes;
}

}  // namespace tolvane

#endif  // TOLVANE_TESTS_SUPPORT_PATTERN_BYTES_H_
