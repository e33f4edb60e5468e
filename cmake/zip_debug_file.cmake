# Run by cpack after it has made the Windows zip: a second zip beside it, NAME-dbgsym.zip,
# holding tolvane.exe.debug in the same folder NAME/ as tolvane.exe in the first, so that
# the two unpacked in one place put the debug file where the program's debug link looks.
# File times are the last commit's, like the packages' own (SOURCE_DATE_EPOCH).

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.zip$" OR package MATCHES "-dbgsym\\.zip$")
    continue()
  endif()
  # The zip is still in cpack's own folder; it goes on to the package folder.
  set(out_dir ${CPACK_PACKAGE_DIRECTORY})
  get_filename_component(top ${package} NAME_WLE)
  set(stage ${CPACK_TOPLEVEL_DIRECTORY}/dbgsym)
  file(REMOVE_RECURSE ${stage})
  file(COPY ${CPACK_TOLVANE_DEBUG_FILE} DESTINATION ${stage}/${top}
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  string(TIMESTAMP mtime "%Y-%m-%d %H:%M:%S UTC" UTC)  # SOURCE_DATE_EPOCH if set
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar cf ${out_dir}/${top}-dbgsym.zip --format=zip
            "--mtime=${mtime}" ${top}
    WORKING_DIRECTORY ${stage}
    COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS "debug file of ${top}: ${out_dir}/${top}-dbgsym.zip")
endforeach()
