// Code addresses as the reports print them: 8 upper-case hexadecimal digits, counted from
// the start of the program's own image, so that `addr2line -e tolvane` can resolve them.

#ifndef TOLVANE_RT_ADDRESS_TEXT_H_
#define TOLVANE_RT_ADDRESS_TEXT_H_

#include <cstdint>
#include <string>

namespace tolvane {

std::string AddressText(std::uintptr_t address, std::uintptr_t image_base);

}  // namespace tolvane

#endif  // TOLVANE_RT_ADDRESS_TEXT_H_
