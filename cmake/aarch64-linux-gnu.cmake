# Cross-compiles tolvane for Linux on 64-bit Arm with Debian's cross compiler (package
# g++-aarch64-linux-gnu), whose C library lives in /usr/aarch64-linux-gnu.

set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TOLVANE_CROSS_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross_toolchain.cmake)
