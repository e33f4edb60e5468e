# The files a Debian package adds around the program: the manual page and the changelog
# gzipped, and the copyright in the machine-readable format. The binary loses the sections
# Debian's own packages strip (.comment, .note), keeping .note.gnu.* with the build ID and
# the processor features it was built for.

# The changelog is signed by the maintainer project_contact.cmake names.
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog)
configure_file(packaging/deb/changelog.in ${changelog} @ONLY)
# -n leaves the name and time out of the gzip header, so the package builds reproducibly.
add_custom_command(
  OUTPUT tolvane.1.gz changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${TOLVANE_MAN_PAGE} tolvane.1
  COMMAND ${CMAKE_COMMAND} -E copy ${changelog} changelog
  COMMAND gzip -9nf tolvane.1 changelog
  DEPENDS ${TOLVANE_MAN_PAGE} ${changelog}
  VERBATIM)
add_custom_target(tolvane_debian_docs ALL DEPENDS tolvane.1.gz changelog.gz)

# The copyright names the holders and holds the terms of LICENSE, one space in, with "."
# for an empty line.
file(READ LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${license}")
set(copyright_holders ${CMAKE_MATCH_1})
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" license_terms "${license}")
string(STRIP "${license_terms}" license_terms)
string(REPLACE "\n\n" "\n.\n" license_terms "${license_terms}")
string(REPLACE "\n" "\n " license_terms " ${license_terms}")
# Its header names the maintainer as the contact, and the home page when there is one.
set(copyright_contact "Upstream-Contact: ${TOLVANE_MAINTAINER}")
if(TOLVANE_HOMEPAGE)
  string(APPEND copyright_contact "\nSource: ${TOLVANE_HOMEPAGE}")
endif()
configure_file(packaging/deb/copyright.in copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)

# Folders made on the way are 0755 whatever the umask, as in every Debian package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
# And the package's own members 0644 (see there).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_member_modes.cmake)

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tolvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(CODE "
  execute_process(
    COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:tolvane>\"
    COMMAND_ERROR_IS_FATAL ANY)")
