# The Windows build's unit tests under Wine (the wine.unit. tests): each case of the Linux
# build's unit tests, but those of suites that only the Linux builds run, runs on its own in
# tolvane_unit_tests.exe through tolvane_wine_run, in the end-to-end runs' Wine prefix. The
# cases are listed from the Linux unit tests when they are built, since the Windows build
# is made only by the Wine tests' set-up; wine.unit.registered_cases checks that the
# Windows build holds those cases and no others.

get_property(wine_builds GLOBAL PROPERTY TOLVANE_WINE_BUILDS)
if("wine" IN_LIST wine_builds)
  set(wine_unit_program ${TOLVANE_PRESET_BUILDS}/windows/tolvane_unit_tests.exe)
  set(wine_unit_script ${CMAKE_CURRENT_LIST_DIR}/wine_unit_cases.cmake)
  set(wine_unit_cases ${CMAKE_CURRENT_BINARY_DIR}/wine_unit_cases.txt)
  set(wine_unit_tests ${CMAKE_CURRENT_BINARY_DIR}/wine_unit_tests_list.cmake)
  set(wine_unit_run
      -DLAUNCHER=$<TARGET_FILE:tolvane_wine_run> -DLOADER=${TOLVANE_WINE_LOADER}
      -DPROGRAM=${wine_unit_program} -DCASES=${wine_unit_cases})
  add_custom_command(TARGET tolvane_unit_tests POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DMODE=register -DUNIT_TESTS=$<TARGET_FILE:tolvane_unit_tests>
            -DFILTER=${TOLVANE_WINDOWS_SUITES} -DTESTS=${wine_unit_tests} ${wine_unit_run}
            -P ${wine_unit_script}
    VERBATIM)
  # CTest reads the cases once the Linux unit tests are built.
  set(wine_unit_include ${CMAKE_CURRENT_BINARY_DIR}/wine_unit_tests_include.cmake)
  file(WRITE ${wine_unit_include}
       "if(EXISTS \"${wine_unit_tests}\")\n"
       "  include(\"${wine_unit_tests}\")\n"
       "else()\n"
       "  add_test(wine.unit.NOT_BUILT tolvane_unit_tests_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${wine_unit_include})
  add_test(NAME wine.unit.registered_cases
           COMMAND ${CMAKE_COMMAND} -DMODE=compare ${wine_unit_run} -P ${wine_unit_script})
  set_tests_properties(wine.unit.registered_cases PROPERTIES FIXTURES_REQUIRED tolvane_wine)
else()
  tolvane_add_skipped_suite(wine.unit
    "the Windows unit tests are not run, since the mingw-w64 compiler (g++-mingw-w64-x86-64-posix) or Wine (wine64) is not installed or does not run")
endif()
