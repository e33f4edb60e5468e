#!/usr/bin/env bash
# The Windows failure messages, listed twice: in doc/windows.md and in the zip's README.txt
# (doc/README-windows.txt). Both tables must hold the same rows, and each row must give the
# message the code gives for that Windows error number (print_errno_table windows N...).
# Usage: windows_error_table_documented_test.sh SOURCE_DIR TOLVANE FAULT_PROBE MAN_PAGE PRINT_ERRNO_TABLE
set -euo pipefail
source_dir=$1 print_errno_table=$5
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each document's table as "NAME (N)<TAB>MESSAGE" lines, sorted.
# README.txt: "ERROR_NAME (N)   message" lines.
sed -n 's/^\(ERROR_[A-Z_]* ([0-9]*)\) *\(.*[^ ]\) *$/\1\t\2/p' \
  "$source_dir/doc/README-windows.txt" | LC_ALL=C sort >"$work/README-windows.txt"
# windows.md: the rows of the first table after the heading "## Failure messages".
awk '/^## Failure messages$/ {on = 1; next}
     on && /^\|/ {table = 1; print; next}
     table {exit}' "$source_dir/doc/windows.md" |
  awk -F '|' 'NR > 2 {
    name = $2; message = $3
    gsub(/^ +| +$/, "", name); gsub(/^ +| +$/, "", message); gsub(/`/, "", message)
    print name "\t" message
  }' | LC_ALL=C sort >"$work/windows.md"

[[ $(grep -c . "$work/windows.md") -gt 10 ]] || fail "doc/windows.md's table has too few rows"
diff -u --label doc/README-windows.txt --label doc/windows.md \
  "$work/README-windows.txt" "$work/windows.md" ||
  fail "the two Windows documents list different failure messages"

# The code's message for each number, in the same form.
numbers=$(sed 's/^[^(]*(\([0-9]*\)).*/\1/' "$work/windows.md")
"$print_errno_table" windows $numbers |
  awk -F '|' '{ n = $2; m = $3; gsub(/^ +| +$/, "", n); gsub(/^ +| +$/, "", m); print n "\t" m }' \
  >"$work/code"
paste <(cut -f 1 "$work/windows.md") <(cut -f 2 "$work/code") >"$work/expected"
cat "$work/expected"
diff -u --label code --label doc/windows.md "$work/expected" "$work/windows.md" ||
  fail "the documents' Windows failure messages differ from the code's (- code, + documents)"
echo "PASS"
