#!/usr/bin/env bash
# The README's first command, less its build step, run as written in an empty folder: it
# must print the lines the README says it prints, in the C locale and in a Japanese one.
# Usage: readme_first_copy_test.sh SOURCE_DIR TOLVANE FAULT_PROBE MAN_PAGE PRINT_ERRNO_TABLE
set -euo pipefail
source_dir=$1 tolvane=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
readme=$source_dir/README.md

# The indented block after the first line that says "Build it and copy a file", with its
# continuation lines joined.
command=$(awk '/^Build it and copy a file/ {found = 1; next}
               found && /^    / {sub(/^ +/, ""); printf "%s ", $0; started = 1; next}
               started {exit}' "$readme")
[[ $command == "cmake --workflow --preset release && "* ]] ||
  fail "the README's first command no longer starts with the release build: $command"
command=${command#cmake --workflow --preset release && }
command=${command//build\/release\/tolvane/$tolvane}
echo "command: $command"

first=$(grep -o 'The first command prints `[^`]*`' "$readme" | sed 's/.*`\(.*\)`/\1/')
in_c=$(grep -o '(`[^`]*` in the C' "$readme" | sed 's/(`\(.*\)` in the C/\1/')
again=$(grep -o 'already complete: `[^`]*`' "$readme" | sed 's/.*`\(.*\)`/\1/')
[[ -n $first && -n $in_c && -n $again ]] || fail "the README no longer says what the command prints"

run_in() {  # LOCALE EXPECTED_FIRST
  local work
  work=$(mktemp -d)
  (
    cd "$work"
    out=$(LC_ALL=$1 bash -c "$command" | tr -d '\r')
    [[ $out == "$2" ]] || fail "under $1 the first run printed '$out', the README says '$2'"
    out=$(LC_ALL=$1 bash -c "$command" | tr -d '\r')
    [[ $out == "$again" ]] || fail "under $1 the second run printed '$out', the README says '$again'"
    cmp -s demo.bin demo-copy.bin || fail "the copy differs from the file it copied"
  )
  rm -rf "$work"
}
run_in C "$in_c"
if locale -a | grep -qix 'ja_JP.utf8'; then
  run_in ja_JP.UTF-8 "$first"
else
  echo "ja_JP.UTF-8 is not installed: only the C locale's line was checked"
fi
echo "PASS"
