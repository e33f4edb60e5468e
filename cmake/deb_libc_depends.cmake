# Run by CPack before it packs (CPACK_PROJECT_CONFIG_FILE), for a Debian package of a
# cross-compiled build, where dpkg-shlibdeps knows no libraries of the target's
# architecture. The program links its C++ library and libgcc in, so it needs the C library
# alone (libc and, where the compiler calls it for a rounding, libm: both come in libc6):
# the package depends on libc6 from the newest GLIBC_ symbol version the program asks for,
# the same bound dpkg-shlibdeps would take from libc6's symbols.

# This file takes the place of the one that gives the package the last commit's time.
include(${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake)

if(NOT CPACK_GENERATOR STREQUAL "DEB" OR NOT CPACK_TOLVANE_LIBC_FROM_SYMBOLS)
  return()
endif()

execute_process(COMMAND ${CPACK_TOLVANE_OBJDUMP} -p -T ${CPACK_TOLVANE_PROGRAM}
                OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot read the dynamic symbols of ${CPACK_TOLVANE_PROGRAM}")
endif()

string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${dump}")
list(TRANSFORM needed REPLACE "NEEDED +" "")
list(FILTER needed EXCLUDE REGEX "^(libc\\.so\\.6|libm\\.so\\.6|ld-linux-[a-z0-9_-]+\\.so\\.[0-9]+)$")
if(needed)
  message(FATAL_ERROR "the program needs libraries besides the C library: ${needed}; "
                      "its package dependencies would be incomplete")
endif()

string(REGEX MATCHALL "GLIBC_[0-9]+\\.[0-9]+(\\.[0-9]+)?" versions "${dump}")
set(newest "")
foreach(version IN LISTS versions)
  string(REPLACE "GLIBC_" "" version "${version}")
  if(newest STREQUAL "" OR version VERSION_GREATER newest)
    set(newest "${version}")
  endif()
endforeach()
if(newest STREQUAL "")
  message(FATAL_ERROR "no GLIBC_ symbol version found in ${CPACK_TOLVANE_PROGRAM}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${newest})")
