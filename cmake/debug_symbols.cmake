# Debug information for the programs that are shipped stripped (TOLVANE_DEBUG_SYMBOLS, on in
# the deb and windows presets): the compiler writes it at the optimisation the build type
# gives, and it leaves the program for a file of its own, so that a crash report from the
# stripped program can still be resolved to functions, files and lines.
#
# Linux: the Debian package's binary is stripped, and a second package, tolvane-dbgsym,
# holds its debug information in /usr/lib/debug/.build-id/xx/yyyy.debug, named after the
# program's build ID (debian_dbgsym.cmake). Windows: tolvane.exe.debug is written beside
# tolvane.exe and packed in a second zip; the zip's tolvane.exe is stripped and links to it
# (install_and_package.cmake).
# Included before any target is made, so that every target gets -g.

option(TOLVANE_DEBUG_SYMBOLS "Build with debug information, kept apart from the shipped program" OFF)
if(TOLVANE_DEBUG_SYMBOLS)
  add_compile_options(-g)
endif()
