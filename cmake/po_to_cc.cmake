# Turns a message catalog (PO, each msgid and msgstr on one line of its own) into a C++
# table of the same texts, for the builds whose system has no gettext: the Windows build
# looks its words up there. Run as `cmake -DPO=... -DOUT=... -DNAME=... -P po_to_cc.cmake`.

file(READ "${PO}" text)
# One list element a line: the characters a CMake list gives a meaning stand aside first.
string(REPLACE ";" "@semicolon@" text "${text}")
string(REPLACE "[" "@open@" text "${text}")
string(REPLACE "]" "@close@" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(entries "")
set(count 0)
set(msgid "")
set(in_header FALSE)
foreach(line IN LISTS lines)
  string(REPLACE "@semicolon@" ";" line "${line}")
  string(REPLACE "@open@" "[" line "${line}")
  string(REPLACE "@close@" "]" line "${line}")
  if(line MATCHES "^msgid \"(.*)\"$")
    set(msgid "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^msgstr \"(.*)\"$")
    # The header (an empty msgid) and texts left untranslated are no entries.
    set(in_header FALSE)
    if(msgid STREQUAL "")
      set(in_header TRUE)
    elseif(NOT CMAKE_MATCH_1 STREQUAL "")
      string(APPEND entries "    {\"${msgid}\", \"${CMAKE_MATCH_1}\"},\n")
      math(EXPR count "${count} + 1")
    endif()
  elseif(line MATCHES "^\"" AND NOT in_header)
    message(FATAL_ERROR "${PO}: a text continued on another line: keep each on one line")
  endif()
endforeach()

file(WRITE "${OUT}.new"
"// Made by cmake/po_to_cc.cmake from ${NAME}: edit that file, not this one.

#include \"rt/catalog.h\"

namespace tolvane {

const CatalogEntry kJapaneseCatalog[] = {
${entries}};
const std::size_t kJapaneseCatalogSize = ${count};

}  // namespace tolvane
")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
