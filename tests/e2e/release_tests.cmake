# The end-to-end suite once more, against the release build (build/release/tolvane, the
# program users install), when the main suite runs a sanitized one. The out-of-memory case
# under an address-space limit runs only here: an AddressSanitizer build reserves more
# address space at start than such a limit allows.

if(TOLVANE_SANITIZE)
  string(JOIN " " build_release
         "'${CMAKE_COMMAND}' --workflow --preset release &&"
         "'${CMAKE_COMMAND}' --build --preset release --target tolvane_fault_probe")
  add_test(NAME release.build_release_preset COMMAND sh -c "${build_release}"
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(release.build_release_preset PROPERTIES FIXTURES_SETUP tolvane_release)
  tolvane_discover_tests(tolvane_e2e_tests "release."
    PROPERTIES
      ENVIRONMENT "TOLVANE_E2E_COMMAND=${PROJECT_SOURCE_DIR}/build/release/tolvane"
      FIXTURES_REQUIRED tolvane_release)
endif()
