# On 32-bit Linux the C library's file positions and times are 32 bits unless asked
# otherwise: a position past 2 GiB would be refused or cut, and a time past 2038 wrap.
# The program's code asks for 64-bit file offsets on every Linux build (no change where
# they already are), and on 32-bit builds for 64-bit time where the C library offers it
# (glibc 2.34 and later): TOLVANE_LARGE_FILE_DEFINITIONS, given to the program's libraries
# and so to everything built with them, which must all agree on these types.

set(TOLVANE_LARGE_FILE_DEFINITIONS "")
if(WIN32)
  return()
endif()

list(APPEND TOLVANE_LARGE_FILE_DEFINITIONS _FILE_OFFSET_BITS=64)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_DEFINITIONS -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64)
  check_cxx_source_compiles("
    #include <ctime>
    static_assert(sizeof(std::time_t) == 8);
    int main() { return 0; }" TOLVANE_HAVE_64_BIT_TIME)
  unset(CMAKE_REQUIRED_DEFINITIONS)
  if(TOLVANE_HAVE_64_BIT_TIME)
    list(APPEND TOLVANE_LARGE_FILE_DEFINITIONS _TIME_BITS=64)
  endif()
endif()
