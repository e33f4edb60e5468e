#!/usr/bin/env bash
# Builds a package preset, provokes an unhandled-failure report from the packed (stripped)
# program, and resolves it with the commands of doc/internals.md and the debug symbols shipped
# beside it: the first address must name CheckIo, where the write to the closed standard
# output failed, and no address may stay unnamed.
#   deb, deb-arm64, deb-armhf: tolvane and tolvane-dbgsym unpacked into one root, the
#     program run there (under qemu for arm64 and armhf), its file in /usr/lib/debug/.build-id/ found from the
#     program's build ID.
#   windows-zip, windows-x86-zip: both zips unpacked into one folder, tolvane.exe run under
#     Wine (the 32-bit loader for x86), each offset added to the image base for mingw's
#     addr2line (the document's commands, with i686-w64-mingw32- tools for x86).
# Usage: debug_symbols_test.sh SOURCE_DIR BUILD_ROOT deb|deb-arm64|deb-armhf|windows-zip|windows-x86-zip
# The preset is built in BUILD_ROOT/PRESET (BUILD_ROOT/windows, BUILD_ROOT/windows-x86 for
# the zips), the folder the package tests pack in too.
set -euo pipefail

source_dir=$1
preset=$3
build=$2/${preset%-zip}
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
guide=$source_dir/doc/internals.md
# The illustrative addresses of the document's commands, replaced by the report's.
example_offsets='0000E490 00014DAD 000087E6'

case $preset in
  deb) needs=(dpkg-deb dpkg-shlibdeps addr2line) ;;
  deb-arm64) triple=aarch64-linux-gnu qemu=qemu-aarch64 ;;&
  deb-armhf) triple=arm-linux-gnueabihf qemu=qemu-arm ;;&
  deb-arm*) needs=(dpkg-deb "$triple-g++" "$triple-addr2line" "$qemu") ;;
  windows-zip) triple=x86_64-w64-mingw32 wine=/usr/lib/wine/wine64 bits=64 ;;&
  windows-x86-zip) triple=i686-w64-mingw32 wine=/usr/lib/wine/wine bits=32 ;;&
  windows*-zip) needs=("$triple-g++-posix" "$triple-addr2line" "$wine")
    # An installed 32-bit loader does not run where the kernel runs no 32-bit programs.
    [[ ! -x $wine ]] || "$wine" --version > /dev/null 2>&1 ||
      skip "$wine does not run on this machine" ;;
  *) fail "unknown preset $preset" ;;
esac
for tool in "${needs[@]}"; do
  command -v "$tool" > /dev/null || skip "$tool is needed"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cmake -S "$source_dir" -B "$build" --preset "${preset%-zip}" &&
   cmake --build "$build" --target tolvane &&
   cd "$build" && rm -f ./*.deb ./*.zip && cpack) > "$work/log" 2>&1 ||
  { cat "$work/log"; fail "building and packing preset $preset in $build"; }

# The report's addresses, as the document's commands write them.
offsets_of() { sed -n 's/^  \$\([0-9A-F]\{8\}\)\r$/\1/p' "$1" | tr '\n' ' '; }

# The document's lines (indented as code) that start with $1, with the example addresses
# made the report's, "0x"-prefixed or not as the document has them.
guide_lines() {
  local offsets=$2 prefixed
  prefixed=$(sed 's/\([0-9A-F]\{8\}\)/0x\1/g' <<< "$offsets")
  grep "^ \{4,\}$1" "$guide" | sed 's/^ *//' |
    sed "s/0x${example_offsets// / 0x}/${prefixed% }/; s/$example_offsets/${offsets% }/"
}

# Checks addr2line's answer: function and place lines in turn, the first function CheckIo.
check_names() {
  local names=$1 report=$2
  echo "$names"
  [[ $(head -n 1 <<< "$names") == 'tolvane::CheckIo(tolvane::Runtime&)' ]] ||
    { cat "$report"; fail "the report's first address does not name CheckIo"; }
  if sed -n 'p;n' <<< "$names" | grep -q '^??'; then
    cat "$report"; fail "an address of the report names no function"
  fi
}

if [[ $preset == deb* ]]; then
  deb=$(echo "$build"/tolvane_*.deb)
  dbgsym=$(echo "$build"/tolvane-dbgsym_*.deb)
  [[ -f $deb && -f $dbgsym ]] || { cat "$work/log"; fail "no tolvane and tolvane-dbgsym packages"; }
  echo "packages: $deb $dbgsym"
  version=$(dpkg-deb -f "$deb" Version)
  [[ $(dpkg-deb -f "$dbgsym" Section) == debug ]] || fail "tolvane-dbgsym's Section is not debug"
  [[ $(dpkg-deb -f "$dbgsym" Depends) == "tolvane (= $version)" ]] ||
    fail "tolvane-dbgsym does not depend on tolvane $version alone"
  [[ $(dpkg-deb -f "$dbgsym" Architecture) == $(dpkg-deb -f "$deb" Architecture) ]] ||
    fail "the two packages are for different architectures"
  if command -v lintian > /dev/null; then
    lintian --fail-on error,warning "$dbgsym" > "$work/lintian" 2>&1 ||
      { cat "$work/lintian"; fail "lintian found errors or warnings in tolvane-dbgsym"; }
  fi

  root=$work/root
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -x "$dbgsym" "$root"
  sections=$(readelf -S -W "$root/usr/bin/tolvane")
  if grep -qE ' \.(symtab|debug_info) ' <<< "$sections"; then
    fail "the packed program keeps its symbols or debug information"
  fi
  id=$(readelf -n "$root/usr/bin/tolvane" | sed -n 's/^ *Build ID: //p')
  [[ -f $root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug ]] ||
    fail "tolvane-dbgsym has no file for the build ID $id"

  run=(); tool=addr2line
  if [[ $preset == deb-arm* ]]; then
    run=("$qemu" -L "/usr/$triple"); tool=$triple-addr2line
  fi
  status=0
  (cd "$work" && "${run[@]}" "$root/usr/bin/tolvane" a b 4M >&- 2> "$work/report") || status=$?
  [[ $status == 217 ]] || { cat "$work/report"; fail "status $status, not 217"; }
  # The installed paths are under the root here.
  commands=$(guide_lines '\(id=\$(readelf\|addr2line -f -C -e /usr/lib/debug\)' \
                          "$(offsets_of "$work/report")" |
             sed "s|/usr/|$root/usr/|g; s|^addr2line |$tool |")
  [[ $(wc -l <<< "$commands") == 2 ]] ||
    fail "doc/internals.md lacks the two commands that resolve a report with tolvane-dbgsym"
  echo "$commands"
  check_names "$(cd "$work" && bash -euo pipefail -c "$commands")" "$work/report"
else
  zip=$(echo "$build"/tolvane-*-win$bits.zip)
  symbols=$(echo "$build"/tolvane-*-win$bits-dbgsym.zip)
  [[ -f $zip && -f $symbols ]] || { cat "$work/log"; fail "no zip and debug symbols zip"; }
  echo "packages: $zip $symbols"
  (cd "$work" && cmake -E tar xf "$zip" && cmake -E tar xf "$symbols")
  folder=$work/$(basename "$zip" .zip)
  [[ -f $folder/tolvane.exe.debug ]] || fail "the symbols zip puts no tolvane.exe.debug beside tolvane.exe"
  "$triple-objdump" -h "$folder/tolvane.exe" > "$work/sections"
  if grep -q ' \.debug_info ' "$work/sections"; then
    fail "the zipped tolvane.exe keeps its debug information"
  fi
  [[ $("$triple-objcopy" --dump-section .gnu_debuglink=/dev/stdout \
         "$folder/tolvane.exe" 2> /dev/null | tr -d '\0' | head -c 17) == tolvane.exe.debug ]] ||
    fail "the zipped tolvane.exe does not link to tolvane.exe.debug"

  # A Wine prefix of this test's own, kept for the next run; its server ends with the test.
  export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all
  export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
  trap '/usr/lib/wine/wineserver -k 2> /dev/null || true; rm -rf "$work"' EXIT
  status=0
  (cd "$work" && "$wine" "$folder/tolvane.exe" a b 4M >&- 2> "$work/report") ||
    status=$?
  [[ $status == 217 ]] || { cat "$work/report"; fail "status $status, not 217"; }
  commands=$(guide_lines '\(base=\|x86_64-w64-mingw32-addr2line\)' "$(offsets_of "$work/report")" |
             sed "s/x86_64-w64-mingw32-/$triple-/g")
  [[ $(wc -l <<< "$commands") == 2 ]] ||
    fail "doc/internals.md lacks the two commands that resolve a report with tolvane.exe.debug"
  echo "$commands"
  check_names "$(cd "$folder" && bash -euo pipefail -c "$commands")" "$work/report"
fi
echo "the report's addresses resolve with the shipped debug symbols"
