#!/usr/bin/env bash
# Every message a processor fault gives inside a handler (as the copy's error line shows
# it) stands in the manual page's failure tables, the one place the documents list them.
# Usage: fault_messages_documented_test.sh SOURCE_DIR TOLVANE FAULT_PROBE MAN_PAGE PRINT_ERRNO_TABLE
set -euo pipefail
probe=$3 man_page=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v groff >/dev/null || { echo "SKIP: groff is not installed (groff-base)"; exit 77; }

page=$(groff -man -Tutf8 -P-cbou -rHY=0 -rLL=1000n "$man_page" 2>/dev/null | tr -s ' \n' ' ')
for kind in segv bus ill div stack; do
  output=$("$probe" caught "$kind")
  line=${output%%$'\r'*}
  message=${line#*: }
  [[ -n $message && $message != "$line" ]] || fail "the probe gave no failure line for $kind: $line"
  echo "$kind: $message"
  [[ $page == *"$message"* ]] || fail "the manual page does not list '$message'"
done
echo "PASS"
