# The cases of the wine.unit. tests (cmake -P, MODE register or compare).
#
# register: lists the cases of the Linux unit tests UNIT_TESTS that FILTER keeps, one
#   Suite.Case a line, into CASES, and writes into TESTS a CTest test for each, which runs
#   that case of the Windows unit tests PROGRAM under Wine (LAUNCHER LOADER PROGRAM).
# compare: lists the cases of PROGRAM under Wine and fails unless they are those in CASES.

# The Suite.Case names of a --gtest_list_tests listing, in its order.
function(cases_of listing out)
  string(REPLACE "\r" "" listing "${listing}")
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(cases "")
  set(suite "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " +#.*" "" line "${line}")
    if(line MATCHES "^Running main|^$")
      continue()
    elseif(line MATCHES "^  (.+)$")
      list(APPEND cases "${suite}.${CMAKE_MATCH_1}")
    else()
      string(REGEX REPLACE "\\.$" "" suite "${line}")
    endif()
  endforeach()
  set(${out} "${cases}" PARENT_SCOPE)
endfunction()

function(run_listing out)
  execute_process(COMMAND ${ARGN} --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "listing the cases failed (${status}): ${ARGN}\n${listing}")
  endif()
  cases_of("${listing}" cases)
  set(${out} "${cases}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "register")
  run_listing(cases "${UNIT_TESTS}" "--gtest_filter=${FILTER}")
  set(script "")
  foreach(case IN LISTS cases)
    string(APPEND script
      "add_test([==[wine.unit.${case}]==] [==[${LAUNCHER}]==] [==[${LOADER}]==] "
      "[==[${PROGRAM}]==] [==[--gtest_filter=${case}]==])\n"
      "set_tests_properties([==[wine.unit.${case}]==] PROPERTIES FIXTURES_REQUIRED tolvane_wine "
      "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] "
      # A case the Windows build lacks runs nothing, which is no pass.
      "FAIL_REGULAR_EXPRESSION [==[\\] 0 tests from 0 test suites ran]==])\n")
  endforeach()
  string(REPLACE ";" "\n" lines "${cases}")
  file(WRITE "${CASES}" "${lines}\n")
  file(WRITE "${TESTS}" "${script}")
elseif(MODE STREQUAL "compare")
  run_listing(windows_cases "${LAUNCHER}" "${LOADER}" "${PROGRAM}")
  file(STRINGS "${CASES}" registered)
  set(missing ${registered})
  list(REMOVE_ITEM missing ${windows_cases})
  set(unregistered ${windows_cases})
  list(REMOVE_ITEM unregistered ${registered})
  if(missing OR unregistered)
    list(JOIN missing "\n  " missing)
    list(JOIN unregistered "\n  " unregistered)
    message(FATAL_ERROR "The Windows unit tests' cases differ from the registered ones.\n"
                        "Registered, not in the Windows build:\n  ${missing}\n"
                        "In the Windows build, not registered (a suite that only the Windows "
                        "build runs has no wine.unit. test):\n  ${unregistered}")
  endif()
  list(LENGTH registered count)
  message(STATUS "the Windows unit tests have the ${count} registered cases")
else()
  message(FATAL_ERROR "MODE must be register or compare")
endif()
