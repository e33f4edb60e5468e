# Cross-compiles tolvane.exe for 32-bit Windows (x86) with Debian's mingw-w64 compiler
# (package g++-mingw-w64-i686-posix).

set(CMAKE_SYSTEM_PROCESSOR x86)
set(TOLVANE_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw_toolchain.cmake)

# Large-address aware: on 64-bit Windows the program gets 4 GiB of address space instead
# of 2, room for the largest buffer beside everything else; the program holds no address
# in a signed number.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--large-address-aware")
