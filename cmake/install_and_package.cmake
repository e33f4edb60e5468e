# What `cmake --install` puts where, and the packages CPack makes of it.
#
# Linux: bin/tolvane, the manual page share/man/man1/tolvane.1 (made from doc/tolvane.1.in
# with the project's version in its title line) and share/doc/tolvane/README.md, packed as a Debian
# package whose dependencies dpkg-shlibdeps finds (for the arm64 and armhf cross builds, which link
# all but the C library in, the bound on libc6 comes from the program's symbol versions);
# laid out as Debian has it (TOLVANE_DEBIAN_LAYOUT), the page is gzipped and
# share/doc/tolvane holds the copyright and the changelog too. Windows: tolvane.exe, README.txt
# and LICENSE.txt side by side at the top, packed as a zip. Both ship the program stripped;
# with TOLVANE_DEBUG_SYMBOLS its debug information is in a second package, tolvane-dbgsym
# (debian_dbgsym.cmake), or in tolvane.exe.debug beside the Windows build.

include(GNUInstallDirs)
include(cmake/project_contact.cmake)
if(NOT WIN32 AND TOLVANE_DEBUG_SYMBOLS)
  # All but the debug file belongs to the package tolvane (see debian_dbgsym.cmake).
  set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tolvane)
endif()

if(WIN32)
  install(TARGETS tolvane RUNTIME DESTINATION .)
  if(TOLVANE_DEBUG_SYMBOLS)
    # tolvane.exe.debug beside the program: its debug information and symbols, for the
    # reports of the zip's stripped copy, which names that file in a debug link.
    # objcopy stamps a Windows header it writes with SOURCE_DATE_EPOCH or else the time:
    # 0, as the linker left it in tolvane.exe.
    add_custom_command(TARGET tolvane POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
              ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:tolvane>
              $<TARGET_FILE_NAME:tolvane>.debug
      WORKING_DIRECTORY $<TARGET_FILE_DIR:tolvane>
      VERBATIM)
    install(CODE "
      execute_process(
        COMMAND \"${CMAKE_OBJCOPY}\" --add-gnu-debuglink=$<TARGET_FILE:tolvane>.debug
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/$<TARGET_FILE_NAME:tolvane>\"
        COMMAND_ERROR_IS_FATAL ANY)")
    # And the package step puts it in a zip of its own (zip_debug_file.cmake).
    set(CPACK_TOLVANE_DEBUG_FILE ${CMAKE_CURRENT_BINARY_DIR}/tolvane.exe.debug)
    set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/zip_debug_file.cmake)
  endif()
  # Last: stripping and the debug link rewrote the header without the run-from-swap flags.
  install(CODE "
    execute_process(
      COMMAND \"${TOLVANE_RUN_FROM_SWAP}\"
              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/$<TARGET_FILE_NAME:tolvane>\"
      COMMAND_ERROR_IS_FATAL ANY)")
  # Windows readers expect CR LF line ends in a text file.
  configure_file(doc/README-windows.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
          DESTINATION .)
else()
  install(TARGETS tolvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(TOLVANE_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/doc/tolvane.1)
  configure_file(doc/tolvane.1.in ${TOLVANE_MAN_PAGE} @ONLY)

  # The program's words on a failed read send the reader to the README's "Bad sectors".
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

  option(TOLVANE_DEBIAN_LAYOUT
         "Install as a Debian package has it: the manual page gzipped, a copyright and a changelog" OFF)
  if(TOLVANE_DEBIAN_LAYOUT)
    include(cmake/debian_layout.cmake)
  else()
    install(FILES ${TOLVANE_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VENDOR "Tolvane maintainers")
set(CPACK_PACKAGE_CONTACT "${TOLVANE_MAINTAINER}")
if(TOLVANE_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TOLVANE_HOMEPAGE}")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "copy a file in blocks and resume where an earlier run stopped")
# One line per line of the Debian description.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tolvane copies one file onto another in blocks of a size the user chooses,"
  "for copies from or to media that fail or vanish in the middle. It copies"
  "until the source ends or until the first failure, then says in one line"
  "whether the destination has the source's size and how many bytes the run"
  "added. The resume point is the destination's size: the same command run"
  "again continues the copy. The destination is never shortened.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  if(TOLVANE_DEBUG_SYMBOLS)
    include(cmake/debian_dbgsym.cmake)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The Debian architecture of a cross build (arm64, armhf).
  set(cross_architecture "")
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(cross_architecture arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^armv7")
    set(cross_architecture armhf)
  endif()
  if(CMAKE_CROSSCOMPILING AND cross_architecture)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${cross_architecture})
    set(CPACK_TOLVANE_LIBC_FROM_SYMBOLS ON)
    set(CPACK_TOLVANE_OBJDUMP ${CMAKE_OBJDUMP})
    set(CPACK_TOLVANE_PROGRAM ${CMAKE_CURRENT_BINARY_DIR}/tolvane)
    set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/deb_libc_depends.cmake)
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

include(CPack)
