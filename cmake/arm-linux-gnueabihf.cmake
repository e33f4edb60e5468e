# Cross-compiles tolvane for Linux on 32-bit Arm with hardware floating point (armhf: a
# Raspberry Pi 2 or later on a 32-bit userland, and the like) with Debian's cross compiler
# (package g++-arm-linux-gnueabihf), whose C library lives in /usr/arm-linux-gnueabihf.
# Debian's armhf is ARMv7: the program does not run on ARMv6 processors (the first
# Raspberry Pi and the Pi Zero).

set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TOLVANE_CROSS_TRIPLE arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross_toolchain.cmake)
