# Run by `cmake --install` (and so by cpack) for the dbgsym component: the debug information
# and symbol table of the built program, compressed, in lib/debug/.build-id/xx/yyyy.debug
# under the prefix, where xx/yyyy is the program's build ID, and share/doc/tolvane-dbgsym,
# a link to tolvane's documentation. The installed program is stripped but keeps that ID,
# which is how debuggers and a user find its file. Both are made in STAGE first and then
# installed, so that folders and files get the install's modes, not the umask's.
# Needs: TOLVANE_PROGRAM, TOLVANE_OBJCOPY, TOLVANE_READELF, TOLVANE_STAGE.

execute_process(COMMAND ${TOLVANE_READELF} -n ${TOLVANE_PROGRAM}
                OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${TOLVANE_PROGRAM} has no build ID to name its debug file after")
endif()
set(folder ${CMAKE_MATCH_1})
set(debug_file ${TOLVANE_STAGE}/${CMAKE_MATCH_2}.debug)
file(REMOVE_RECURSE ${TOLVANE_STAGE})
file(MAKE_DIRECTORY ${TOLVANE_STAGE})
execute_process(
  COMMAND ${TOLVANE_OBJCOPY} --only-keep-debug --compress-debug-sections
          ${TOLVANE_PROGRAM} ${debug_file}
  COMMAND_ERROR_IS_FATAL ANY)
file(CREATE_LINK tolvane ${TOLVANE_STAGE}/tolvane-dbgsym SYMBOLIC)

file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id/${folder}"
     TYPE FILE FILES ${debug_file})
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/doc"
     TYPE FILE FILES ${TOLVANE_STAGE}/tolvane-dbgsym)
