# The end-to-end suite again against each Windows build under Wine: tolvane.exe for 64-bit
# Windows as `wine.` tests, and for 32-bit Windows (x86) as `win32.` tests under the 32-bit
# Wine loader. The same cases run, with TOLVANE_E2E_COMMAND naming the Wine loader and the
# build's tolvane.exe. Each preset is built first, with the processor-fault probe beside
# tolvane.exe; the Wine servers the runs leave are stopped last. TOLVANE_WINE_BUILDS lists
# the names of the builds that run; TOLVANE_<NAME>_COMMAND is each one's Wine loader,
# TOLVANE_<NAME>_BUILD its build folder and TOLVANE_<NAME>_SUITES the filter of its suites.

set(TOLVANE_WINE_BUILDS "")

# `name` is built with configure preset `preset` by the mingw-w64 compiler `compiler`
# (package `compiler_package`), runs under the Wine loader `loader` (package
# `loader_package`) and runs the suites that the test filter `suites` leaves in.
function(tolvane_add_wine_build name preset compiler compiler_package loader loader_package
         suites)
  string(TOUPPER ${name} upper)
  set(build ${TOLVANE_PRESET_BUILDS}/${preset})
  set(TOLVANE_${upper}_SUITES ${suites} PARENT_SCOPE)
  find_program(TOLVANE_${upper}_CXX ${compiler})
  find_program(TOLVANE_${upper}_LOADER ${loader} PATHS /usr/lib/wine)
  set(TOLVANE_${upper}_BUILD ${build} PARENT_SCOPE)
  set(TOLVANE_${upper}_COMMAND "" PARENT_SCOPE)
  if(NOT TOLVANE_${upper}_CXX OR NOT TOLVANE_${upper}_LOADER)
    tolvane_add_skipped_suite(${name}.e2e
      "the ${preset} build's tolvane.exe is not tested, since the mingw-w64 compiler (${compiler_package}) or Wine (${loader_package}) is not installed")
    return()
  endif()
  # A loader that is installed may still not run: a 64-bit kernel without support for
  # 32-bit programs (IA32 emulation, or a virtual machine's 32-bit mode) cannot start the
  # 32-bit one.
  execute_process(COMMAND ${TOLVANE_${upper}_LOADER} --version
                  RESULT_VARIABLE runs OUTPUT_QUIET ERROR_QUIET)
  if(NOT runs EQUAL 0)
    tolvane_add_skipped_suite(${name}.e2e
      "the ${preset} build's tolvane.exe is not tested, since ${TOLVANE_${upper}_LOADER} does not run on this machine (a 32-bit loader needs a kernel that runs 32-bit programs)")
    return()
  endif()
  tolvane_add_preset_build(${name}.build_${preset}_preset ${preset} tolvane_${name})
  add_test(NAME ${name}.stop_servers
           COMMAND ${CMAKE_COMMAND} -DPREFIXES=${build}/wine-prefixes
                   -DLOADER=${TOLVANE_${upper}_LOADER} -P ${CMAKE_CURRENT_SOURCE_DIR}/stop_wine.cmake)
  set_tests_properties(${name}.stop_servers PROPERTIES FIXTURES_CLEANUP tolvane_${name})
  set(TOLVANE_${upper}_COMMAND ${TOLVANE_${upper}_LOADER} PARENT_SCOPE)
  list(APPEND TOLVANE_WINE_BUILDS ${name})
  set(TOLVANE_WINE_BUILDS ${TOLVANE_WINE_BUILDS} PARENT_SCOPE)
endfunction()

tolvane_add_wine_build(wine windows x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
                       wine64 wine64 ${TOLVANE_WINDOWS_SUITES})
tolvane_add_wine_build(win32 windows-x86 i686-w64-mingw32-g++-posix g++-mingw-w64-i686-posix
                       wine wine32:i386 ${TOLVANE_WINDOWS32_SUITES})

foreach(build IN LISTS TOLVANE_WINE_BUILDS)
  string(TOUPPER ${build} upper)
  tolvane_discover_tests(tolvane_e2e_tests "${build}." TEST_FILTER ${TOLVANE_${upper}_SUITES}
    PROPERTIES
      ENVIRONMENT
        "TOLVANE_E2E_COMMAND=${TOLVANE_${upper}_COMMAND} ${TOLVANE_${upper}_BUILD}/tolvane.exe"
      FIXTURES_REQUIRED tolvane_${build})
endforeach()
