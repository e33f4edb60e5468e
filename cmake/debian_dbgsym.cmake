# The program's debug information in a package of its own, as Debian ships it:
# tolvane-dbgsym, Section debug, depending on the very same version of tolvane, holding
# /usr/lib/debug/.build-id/xx/yyyy.debug and a link /usr/share/doc/tolvane-dbgsym to
# tolvane's documentation (install_debug_file.cmake). Every other install rule
# belongs to the component tolvane, packed as before as tolvane_VERSION_ARCH.deb; the
# package step makes both, tolvane-dbgsym_VERSION_ARCH.deb beside it.

install(CODE "
  set(TOLVANE_PROGRAM \"$<TARGET_FILE:tolvane>\")
  set(TOLVANE_OBJCOPY \"${CMAKE_OBJCOPY}\")
  set(TOLVANE_READELF \"${CMAKE_READELF}\")
  set(TOLVANE_STAGE \"${CMAKE_CURRENT_BINARY_DIR}/dbgsym\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_debug_file.cmake\")"
  COMPONENT dbgsym)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tolvane dbgsym)
set(CPACK_DEBIAN_TOLVANE_PACKAGE_NAME tolvane)
set(CPACK_DEBIAN_DBGSYM_PACKAGE_NAME tolvane-dbgsym)
set(CPACK_DEBIAN_DBGSYM_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DBGSYM_PACKAGE_DEPENDS "tolvane (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DBGSYM_PACKAGE_SHLIBDEPS OFF)
# A component's package takes its description from these, after the common summary line.
set(CPACK_DEBIAN_TOLVANE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_DBGSYM_DESCRIPTION
    "The debug symbols of tolvane, for resolving the addresses of its crash reports.")
