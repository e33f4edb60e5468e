// The third argument as the buffer size: an integer text with an optional K or M suffix,
// from 1 byte to 1024M.

#ifndef TOLVANE_APP_BUFFER_SIZE_H_
#define TOLVANE_APP_BUFFER_SIZE_H_

#include <cstdint>
#include <string_view>

namespace tolvane {

struct Runtime;

inline constexpr std::int32_t kLargestBufferSize = 1073741824;

// The size, or, for any fault, the size message and the end of the program with status 1.
std::int32_t ParseBufferSize(Runtime& rt, std::string_view text);

}  // namespace tolvane

#endif  // TOLVANE_APP_BUFFER_SIZE_H_
