# The message catalogs (po/): every build compiles the Japanese one in as a table, where
# the Windows build looks its words up; the Linux builds also make it a gettext catalog,
# found beside the program (locale/) and installed in share/locale, when msgfmt is there
# (apt-get install gettext). Without it the Linux program speaks English alone.

include(GNUInstallDirs)

set(TOLVANE_JAPANESE_PO ${CMAKE_CURRENT_SOURCE_DIR}/po/ja.po)
set(TOLVANE_JAPANESE_TABLE ${CMAKE_CURRENT_BINARY_DIR}/generated/catalog_ja.cc)
add_custom_command(
  OUTPUT ${TOLVANE_JAPANESE_TABLE}
  COMMAND ${CMAKE_COMMAND} -DPO=${TOLVANE_JAPANESE_PO} -DOUT=${TOLVANE_JAPANESE_TABLE}
          -DNAME=po/ja.po -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/po_to_cc.cmake
  DEPENDS ${TOLVANE_JAPANESE_PO} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/po_to_cc.cmake
  VERBATIM)
target_sources(tolvane_core PRIVATE ${TOLVANE_JAPANESE_TABLE})

if(NOT WIN32)
  find_program(TOLVANE_MSGFMT msgfmt)
  if(TOLVANE_MSGFMT)
    set(japanese_mo ${CMAKE_BINARY_DIR}/locale/ja/LC_MESSAGES/tolvane.mo)
    add_custom_command(
      OUTPUT ${japanese_mo}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/locale/ja/LC_MESSAGES
      COMMAND ${TOLVANE_MSGFMT} --check -o ${japanese_mo} ${TOLVANE_JAPANESE_PO}
      DEPENDS ${TOLVANE_JAPANESE_PO}
      VERBATIM)
    add_custom_target(tolvane_catalogs ALL DEPENDS ${japanese_mo})
    add_dependencies(tolvane tolvane_catalogs)
    install(FILES ${japanese_mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/ja/LC_MESSAGES)
  else()
    message(STATUS "msgfmt not found (apt-get install gettext): the program speaks English alone")
  endif()
endif()
