# Stops the wineserver of every Wine prefix the end-to-end runs used (cmake -P, with
# PREFIXES the folder of the prefixes and LOADER the Wine loader beside the wineserver).

file(GLOB prefixes LIST_DIRECTORIES true "${PREFIXES}/*")
get_filename_component(wine_folder "${LOADER}" DIRECTORY)
foreach(prefix IN LISTS prefixes)
  if(IS_DIRECTORY "${prefix}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "WINEPREFIX=${prefix}"
                            "${wine_folder}/wineserver" -k
                    OUTPUT_QUIET ERROR_QUIET)
  endif()
endforeach()
