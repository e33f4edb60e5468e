# Run by cpack before it packs: the time of the last commit becomes the time of every file
# in the package (SOURCE_DATE_EPOCH), unless the environment already gives one. Outside a
# git checkout the packing time stays.

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git log -1 --format=%ct
                  WORKING_DIRECTORY ${CPACK_TOLVANE_SOURCE_DIR}
                  OUTPUT_VARIABLE last_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_status ERROR_QUIET)
  if(git_status EQUAL 0 AND last_commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${last_commit_time})
  endif()
endif()
