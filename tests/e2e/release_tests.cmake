# The end-to-end suite once more, against the release build (the program users install),
# when the main suite runs a sanitized one. The out-of-memory case under an address-space
# limit runs only here: an AddressSanitizer build reserves more address space at start
# than such a limit allows.

if(TOLVANE_SANITIZE)
  tolvane_add_preset_build(release.build_release_preset release tolvane_release)
  tolvane_discover_tests(tolvane_e2e_tests "release." TEST_FILTER ${TOLVANE_RELEASE_SUITES}
    PROPERTIES
      ENVIRONMENT "TOLVANE_E2E_COMMAND=${TOLVANE_RELEASE_BUILD}/tolvane"
      FIXTURES_REQUIRED tolvane_release)
endif()
