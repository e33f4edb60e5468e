#!/usr/bin/env bash
# The lines of standard output that the documents explain are the program's own: the usage,
# the refused buffer size, the missing source, the fallback line and both verdicts, each made
# by the built program, stand in the README's table, the Windows zip's README.txt
# (doc/README-windows.txt) and the manual page. A verdict's count may differ: the documents
# show other numbers (N in the manual page).
# Usage: output_lines_documented_test.sh SOURCE_DIR TOLVANE FAULT_PROBE MAN_PAGE PRINT_ERRNO_TABLE
set -euo pipefail
source_dir=$1 tolvane=$2 man_page=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v groff >/dev/null || { echo "SKIP: groff is not installed (groff-base)"; exit 77; }
command -v iconv >/dev/null || { echo "SKIP: iconv is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A text with each count before "バイト増加" made "#", and runs of blanks made one space.
normalised() { sed -E 's/[0-9,N]+バイト増加/#バイト増加/g' | tr -s ' \n' ' '; }
# The first line of standard output of a run, in UTF-8, without its CR.
first_line() {
  { "$tolvane" "$@" || true; } | iconv -f SHIFT_JIS -t UTF-8 | tr -d '\r' | head -n 1
}

head -c 10 /dev/zero >source.bin
head -c 20 /dev/zero >larger.bin
mkfifo fifo
lines=(
  "$(first_line)"                             # the usage
  "$(first_line source.bin copy.bin 0)"       # a refused buffer size
  "$(first_line missing.bin copy.bin 1)"      # no source
  "$(first_line source.bin copy.bin 1)"       # complete
  "$(first_line source.bin larger.bin 1)"     # incomplete: the destination is larger
)
# A FIFO cannot be positioned: the error line, then the fallback line.
lines+=("$({ timeout 10 "$tolvane" fifo fifo-copy.bin 1 || true; } |
          iconv -f SHIFT_JIS -t UTF-8 | tr -d '\r' | sed -n 2p)")

normalised <"$source_dir/README.md" >readme
normalised <"$source_dir/doc/README-windows.txt" >windows
groff -man -Tutf8 -P-cbou -rHY=0 -rLL=1000n "$man_page" 2>/dev/null | normalised >manual
status=0
for line in "${lines[@]}"; do
  [[ -n $line ]] || fail "a run printed no line"
  echo "the program prints: $line"
  form=$(normalised <<<"$line" | sed 's/ $//')
  for document in readme:README.md windows:doc/README-windows.txt manual:"the manual page"; do
    grep -qF -- "$form" "${document%%:*}" ||
      { echo "FAIL: $form is not in ${document#*:}" >&2; status=1; }
  done
done
[[ $status == 0 ]] && echo "PASS"
exit "$status"
