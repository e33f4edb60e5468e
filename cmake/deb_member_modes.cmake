# Run by cpack after it has made the Debian package: cpack gives the package's three
# members (debian-binary, control.tar.gz, data.tar.gz) the modes their files had on disk,
# which follow the umask; set them to 0644, as with dpkg-deb under dpkg-buildpackage's
# umask 022, so that the package has the same bytes under any umask.
#
# A member's 60-byte header holds its mode in bytes 40-47 and its size in bytes 48-57;
# its data follows, padded to an even length.

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE ${package} end)
  set(header 8)  # after "!<arch>\n"
  while(header LESS end)
    file(READ ${package} fields OFFSET ${header} LIMIT 60)
    string(SUBSTRING "${fields}" 48 10 size)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no archive member header at byte ${header}")
    endif()
    math(EXPR mode_offset "${header} + 40")
    execute_process(
      COMMAND sh -c "printf '100644  ' | dd of='${package}' bs=1 seek=${mode_offset} conv=notrunc status=none"
      COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR header "${header} + 60 + ${size} + ${size} % 2")
  endwhile()
endforeach()
