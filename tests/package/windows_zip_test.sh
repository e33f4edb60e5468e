#!/usr/bin/env bash
# Builds the Windows zip with the README's command and checks what it holds: tolvane.exe,
# needing no DLL beyond the system's, and README.txt with Windows line ends.
# Usage: windows_zip_test.sh SOURCE_DIR
set -euo pipefail

source_dir=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
if ! command -v x86_64-w64-mingw32-g++-posix > /dev/null; then
  echo "SKIP: the mingw-w64 cross compiler (g++-mingw-w64-x86-64-posix) is not installed"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$source_dir"
cmake --workflow --preset windows-zip > "$work/log" 2>&1 ||
  { cat "$work/log"; fail "cmake --workflow --preset windows-zip"; }
zip=$(sed -n 's/^CPack: - package: \(.*\.zip\) generated\.$/\1/p' "$work/log")
[[ -f $zip ]] || { cat "$work/log"; fail "no .zip was generated"; }
echo "package: $zip"

cd "$work"
cmake -E tar xf "$zip"
files=$(find . -mindepth 2 -type f | sort)
top=$(basename "$zip" .zip)
[[ $files == "./$top/README.txt"$'\n'"./$top/tolvane.exe" ]] ||
  fail "the zip should hold $top/tolvane.exe and $top/README.txt only, not: $files"

dlls=$(x86_64-w64-mingw32-objdump -p "$top/tolvane.exe" | sed -n 's/^\s*DLL Name: //p')
echo "tolvane.exe imports: $(echo $dlls)"
if grep -qiv '^\(kernel32\|msvcrt\|ucrtbase\|api-ms-win-.*\)\.dll$' <<< "$dlls"; then
  fail "tolvane.exe needs a DLL that the zip does not hold"
fi

[[ $(head -n 1 "$top/README.txt") == *$'\r' ]] || fail "README.txt does not end its lines in CR LF"
