# The end-to-end suite a second time, against tolvane.exe under Wine: the same binary and
# the same cases, with TOLVANE_E2E_COMMAND naming the Wine loader and the Windows build.
# The windows preset is built first, with the processor-fault probe and the unit tests
# (tests/unit/wine_unit_tests.cmake runs them) beside tolvane.exe; the Wine servers the
# runs leave are stopped last.

find_program(TOLVANE_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(TOLVANE_WINE_LOADER wine64 PATHS /usr/lib/wine)
set(TOLVANE_WINDOWS_PROGRAM ${TOLVANE_WINDOWS_BUILD}/tolvane.exe)

if(TOLVANE_MINGW_CXX AND TOLVANE_WINE_LOADER)
  tolvane_add_preset_build(wine.build_windows_preset windows tolvane_wine -DTOLVANE_TESTS=ON)
  add_test(NAME wine.stop_servers
           COMMAND ${CMAKE_COMMAND} -DPREFIXES=${TOLVANE_WINDOWS_BUILD}/wine-prefixes
                   -DLOADER=${TOLVANE_WINE_LOADER} -P ${CMAKE_CURRENT_SOURCE_DIR}/stop_wine.cmake)
  set_tests_properties(wine.stop_servers PROPERTIES FIXTURES_CLEANUP tolvane_wine)
  tolvane_discover_tests(tolvane_e2e_tests "wine." TEST_FILTER ${TOLVANE_WINDOWS_SUITES}
    PROPERTIES
      ENVIRONMENT "TOLVANE_E2E_COMMAND=${TOLVANE_WINE_LOADER} ${TOLVANE_WINDOWS_PROGRAM}"
      FIXTURES_REQUIRED tolvane_wine)
else()
  tolvane_add_skipped_suite(wine.e2e
    "tolvane.exe is not tested, since the mingw-w64 compiler (g++-mingw-w64-x86-64-posix) or Wine (wine64) is not installed")
endif()
