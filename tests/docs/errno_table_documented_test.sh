#!/usr/bin/env bash
# The errno table of the manual page's FAILURE MESSAGES (the one place the documents list
# them) says, errno by errno, what the code's table gives: it is brought to one errno a row
# and compared with what print_errno_table prints.
# Usage: errno_table_documented_test.sh SOURCE_DIR TOLVANE FAULT_PROBE MAN_PAGE PRINT_ERRNO_TABLE
set -euo pipefail
man_page=$4 print_errno_table=$5
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Reads "NAMES<TAB>MESSAGE" lines and writes "| NAME | MESSAGE |", one errno to a row, sorted:
# a note in parentheses is dropped, and a second name of one errno value becomes the name
# the C library gives that value.
one_errno_a_row() {
  awk -F '\t' '
    BEGIN { alias["EWOULDBLOCK"] = "EAGAIN"; alias["EDEADLOCK"] = "EDEADLK"; alias["ENOTSUP"] = "EOPNOTSUPP" }
    {
      names = $1
      if (names == "any other") { printf "| any other | %s |\n", $2; next }
      gsub(/\([^)]*\)/, "", names)
      gsub(/,/, " ", names)
      n = split(names, list, " ")
      for (i = 1; i <= n; i++) printf "| %s | %s |\n", (list[i] in alias ? alias[list[i]] : list[i]), $2
    }' | LC_ALL=C sort
}

# The manual page: each .TP entry of the section up to its first paragraph, its tag in
# one or more .B/.BR lines (.TQ continues it) or plain, then the message.
awk '/^\.SH "FAILURE MESSAGES"/ {on = 1; next}
     !on {next}
     /^\.(PP|SH)/ {exit}
     /^\.TP/ {names = ""; in_entry = 1; next}
     !in_entry || /^\.TQ/ {next}
     /^\.BR? / {line = $0; sub(/^\.BR? /, "", line); gsub(/"/, "", line); names = names " " line; next}
     names == "" {names = $0; next}
     {message = $0; gsub(/\\-/, "-", message); gsub(/\\[&%]/, "", message)
      sub(/^ +/, "", names); print names "\t" message; in_entry = 0}' "$man_page" |
  one_errno_a_row >"$work/tolvane.1"

"$print_errno_table" | LC_ALL=C sort >"$work/code"
echo "The code's table:"
cat "$work/code"
[[ $(grep -c . "$work/code") -gt 10 ]] || fail "print_errno_table printed too little"

diff -u --label "code" --label tolvane.1 "$work/code" "$work/tolvane.1" ||
  fail "the errno table of the manual page differs from the code's (- code, + tolvane.1)"
echo "PASS"
