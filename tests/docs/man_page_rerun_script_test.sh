#!/usr/bin/env bash
# The rerun script of the manual page's EXAMPLES, taken from the rendered page and run
# against the built program: it ends with 0 once the copy is complete, with tolvane's own
# status after an argument fault, and with 2 after five runs in a row that add nothing.
# Usage: man_page_rerun_script_test.sh SOURCE_DIR TOLVANE FAULT_PROBE MAN_PAGE PRINT_ERRNO_TABLE
set -euo pipefail
tolvane=$2 man_page=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v groff >/dev/null || { echo "SKIP: groff is not installed (groff-base)"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$tolvane" "$work/bin/tolvane"
groff -man -Tutf8 -P-cbou "$man_page" 2>/dev/null |
  awk '/^ *#!\/bin\/sh$/ {found = 1} found {sub(/^       /, ""); print} found && /^done$/ {exit}' \
  >"$work/rerun.sh"
grep -q '^done$' "$work/rerun.sh" || fail "no rerun script found in the manual page"
# The paths of the example become files of the test; the minute's pause becomes none.
sed -i -e 's|/mnt/usb/big.iso|copy.iso|' -e 's|sleep 60|sleep 0|' "$work/rerun.sh"
cat "$work/rerun.sh"

rerun() {  # prints the script's status
  (cd "$work" && PATH="$work/bin:$PATH" timeout 60 sh rerun.sh >"$work/out" 2>&1; echo $?)
}

head -c 300000 /dev/urandom >"$work/big.iso"
[[ $(rerun) == 0 ]] || { cat "$work/out"; fail "a copy that completes should end the script with 0"; }
cmp -s "$work/big.iso" "$work/copy.iso" || fail "the script's copy differs"

rm "$work/big.iso"
[[ $(rerun) == 1 ]] || { cat "$work/out"; fail "a missing source should end the script with status 1"; }

head -c 1000 /dev/urandom >"$work/big.iso"
head -c 2000 /dev/urandom >"$work/copy.iso"
[[ $(rerun) == 2 ]] || { cat "$work/out"; fail "runs that add nothing should end the script with 2"; }
[[ $(grep -c . "$work/out") == 5 ]] || { cat "$work/out"; fail "the script should give up after five runs"; }
echo "PASS"
