# tolvane.exe is marked to run from the page file when it is started from removable or
# network media (tools/pe_run_from_swap.cc says why), right after each link: GNU ld has no
# option for the two header flags. Stripping and the debug link rewrite the header without
# them, so the install sets them again last (install_and_package.cmake).
#
# The tool runs on the build machine: in a cross build it is compiled with that machine's
# own compiler, not the target's. TOLVANE_RUN_FROM_SWAP is its path.

set(tool_source ${PROJECT_SOURCE_DIR}/tools/pe_run_from_swap.cc)
if(CMAKE_CROSSCOMPILING)
  find_program(TOLVANE_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
  set(TOLVANE_RUN_FROM_SWAP ${CMAKE_BINARY_DIR}/pe_run_from_swap)
  add_custom_command(OUTPUT ${TOLVANE_RUN_FROM_SWAP}
    COMMAND ${TOLVANE_HOST_CXX} -std=c++20 -O2 -Wall -Wextra -o ${TOLVANE_RUN_FROM_SWAP}
            ${tool_source}
    DEPENDS ${tool_source}
    COMMENT "Building the host tool pe_run_from_swap"
    VERBATIM)
  # Named apart from the file, which make would otherwise take for the target itself.
  add_custom_target(host_pe_run_from_swap DEPENDS ${TOLVANE_RUN_FROM_SWAP})
  add_dependencies(tolvane host_pe_run_from_swap)
else()
  add_executable(pe_run_from_swap ${tool_source})
  set(TOLVANE_RUN_FROM_SWAP $<TARGET_FILE:pe_run_from_swap>)
  add_dependencies(tolvane pe_run_from_swap)
endif()

add_custom_command(TARGET tolvane POST_BUILD
  COMMAND ${TOLVANE_RUN_FROM_SWAP} $<TARGET_FILE:tolvane>
  VERBATIM)
