// Integer text: optional leading spaces and tabs, one optional sign, one optional base
// prefix ($, 0x, 0X, x, X for 16; & for 8; % for 2), then only digits of the base.

#ifndef TOLVANE_APP_PARSE_INTEGER_H_
#define TOLVANE_APP_PARSE_INTEGER_H_

#include <cstdint>
#include <string_view>

namespace tolvane {

// The value of `text`, or `EConvertError` quoting it. Base 10 covers -2147483648 to
// 2147483647; the other bases read up to 32 bits as a two's-complement pattern.
std::int32_t ParseInteger(std::string_view text);

}  // namespace tolvane

#endif  // TOLVANE_APP_PARSE_INTEGER_H_
