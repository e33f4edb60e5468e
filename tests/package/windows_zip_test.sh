#!/usr/bin/env bash
# Builds the Windows zip of doc/windows.md's preset in BUILD_DIR and checks what it holds: tolvane.exe,
# needing no DLL beyond the system's, marked for ASLR (high-entropy addresses included on
# 64-bit Windows; large-address aware on 32-bit), DEP and running from the page file when
# started from removable or network media, with a true image checksum, and README.txt and
# LICENSE.txt with Windows line ends.
# Usage: windows_zip_test.sh SOURCE_DIR BUILD_DIR [PRESET]
# PRESET is windows (the default, 64-bit Windows) or windows-x86 (32-bit Windows).
set -euo pipefail

source_dir=$1
build_dir=$2
preset=${3:-windows}
fail() { echo "FAIL: $*" >&2; exit 1; }
case $preset in
  windows) triple=x86_64-w64-mingw32 package=g++-mingw-w64-x86-64-posix
           flags=(DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT) ;;
  windows-x86) triple=i686-w64-mingw32 package=g++-mingw-w64-i686-posix
               flags=(DYNAMIC_BASE NX_COMPAT) ;;
  *) fail "unknown preset $preset" ;;
esac
if ! command -v $triple-g++-posix > /dev/null; then
  echo "SKIP: the mingw-w64 cross compiler ($package) is not installed"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/preset_package.sh"
zip=$(build_preset_package "$source_dir" "$preset" "$build_dir" ZIP "$work/log")
echo "package: $zip"

cd "$work"
cmake -E tar xf "$zip"
files=$(find . -mindepth 2 -type f | sort)
top=$(basename "$zip" .zip)
grep -qF "build/$preset/$top.zip" "$source_dir/doc/windows.md" &&
  grep -qF "\`$top/\`" "$source_dir/doc/windows.md" ||
  fail "doc/windows.md does not name the zip build/$preset/$top.zip and its folder $top/"
expected=$(printf './%s/%s\n' "$top" LICENSE.txt "$top" README.txt "$top" tolvane.exe)
[[ $files == "$expected" ]] ||
  fail "the zip should hold tolvane.exe, README.txt and LICENSE.txt in $top only, not: $files"

header=$($triple-objdump -p "$top/tolvane.exe")
dlls=$(sed -n 's/^\s*DLL Name: //p' <<< "$header")
echo "tolvane.exe imports: $(echo $dlls)"
if grep -qiv '^\(kernel32\|ntdll\|msvcrt\|ucrtbase\|api-ms-win-.*\)\.dll$' <<< "$dlls"; then
  fail "tolvane.exe needs a DLL that the zip does not hold"
fi
for flag in "${flags[@]}"; do
  grep -qx "\s*$flag" <<< "$header" || fail "tolvane.exe is not marked $flag"
done
if [[ $preset == windows-x86 ]]; then
  grep -qx '\s*large address aware' <<< "$header" || fail "tolvane.exe is not large-address aware"
  flags+=("large address aware")
fi
# Started from a stick or a share that fails, the program must not page its own code in
# from there: the loader copies it to the page file first.
for medium in removable network; do
  grep -qx "\s*copy to swap file if on $medium media" <<< "$header" ||
    fail "tolvane.exe is not marked to run from the page file on $medium media"
done
# The image checksum, computed here apart from the tool that set the flags: the file's
# 16-bit little-endian words, the carry folded back in at each step, the checksum field (88
# bytes past the PE signature, in the 32-bit and the 64-bit header alike) left out, plus
# the file's length.
pe_at=$(od -An -v -tu4 --endian=little -j 60 -N 4 "$top/tolvane.exe" | tr -d ' ')
computed=$(od -An -v -tu2 --endian=little "$top/tolvane.exe" |
  awk -v skip=$(((pe_at + 88) / 2)) -v size="$(stat -c %s "$top/tolvane.exe")" '
    { for (i = 1; i <= NF; i++) {
        if (n != skip && n != skip + 1) { s += $i; s = s % 65536 + int(s / 65536) }
        n++
      } }
    END { printf "%08x\n", s + size }')
stored=$(sed -n 's/^CheckSum\s*//p' <<< "$header")
[[ $stored == "$computed" ]] ||
  fail "tolvane.exe's image checksum is $stored, its bytes give $computed"
flags+=("run from the page file on removable and network media" "checksum $stored")
# The loader moves an image only if it keeps its relocations.
$triple-objdump -h "$top/tolvane.exe" | grep -q ' \.reloc ' ||
  fail "tolvane.exe has no relocations, so it cannot be moved"
echo "tolvane.exe: $(IFS=,; echo "${flags[*]}" | sed 's/,/, /g'), relocations kept"

for text in README.txt LICENSE.txt; do
  [[ $(head -n 1 "$top/$text") == *$'\r' ]] || fail "$text does not end its lines in CR LF"
done
if grep -o '@[A-Z_]*@' "$top/README.txt"; then fail "README.txt keeps a value the build did not fill in"; fi
grep -q '^Report faults ' "$top/README.txt" || fail "README.txt says nowhere where faults are reported"
cmp -s <(tr -d '\r' < "$top/LICENSE.txt") "$source_dir/LICENSE" ||
  fail "LICENSE.txt differs from LICENSE"
