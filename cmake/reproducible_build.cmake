# The same sources give the same bytes, in whatever folder and at whatever time they are
# built: no folder names in what the compiler writes, no link time in the Windows header,
# and the packages' file times taken from the last commit (SOURCE_DATE_EPOCH).

add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
  # The build folder is the debug information's compilation folder: "." in its place, so
  # that a debugger reads the paths above as relative to the tree (the later map wins).
  -fdebug-prefix-map=${PROJECT_BINARY_DIR}=.)
if(WIN32)
  add_link_options(LINKER:--no-insert-timestamp)
endif()

# Read by cpack when it runs: it sets SOURCE_DATE_EPOCH from the source tree's last commit
# unless the environment gives one.
set(CPACK_TOLVANE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake)
