#!/usr/bin/env bash
# Builds the same sources twice, in two folders, one after the other, the second copy with
# fresh file times and another umask, and requires byte-identical results: the Debian
# packages of the program and of its debug symbols (deb) or tolvane.exe and its
# tolvane.exe.debug (windows). The time in the package is the last commit's
# (SOURCE_DATE_EPOCH), and no folder of either build may appear in what they made.
# Usage: reproducible_build_test.sh SOURCE_DIR deb|windows
set -euo pipefail

source_dir=$1
kind=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
case $kind in
  deb) needs=(dpkg-deb dpkg-shlibdeps git) ;;
  windows) needs=(x86_64-w64-mingw32-g++-posix) ;;
  *) fail "unknown kind $kind" ;;
esac
for tool in "${needs[@]}"; do
  command -v "$tool" > /dev/null || { echo "SKIP: $tool is needed to build it"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ $kind == deb ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi

# Copies the sources (without their build folders) to $1 and builds there; prints the
# product's path.
build_in() {
  local tree=$1 umask=$2 tar_options=$3
  mkdir -p "$tree"
  tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . |
    tar -C "$tree" $tar_options -xf -
  if [[ $kind == deb ]]; then
    (cd "$tree" && umask "$umask" && cmake --workflow --preset deb) > "$tree.log" 2>&1 ||
      { cat "$tree.log" >&2; fail "the build in $tree failed"; }
    echo "$tree"/build/pkg-deb/tolvane_*.deb
  else
    (cd "$tree" && umask "$umask" && cmake --workflow --preset windows) > "$tree.log" 2>&1 ||
      { cat "$tree.log" >&2; fail "the build in $tree failed"; }
    echo "$tree/build/windows/tolvane.exe"
  fi
}

# The package of the program's debug symbols, made with the program's.
dbgsym_of() { echo "${1%/*}/tolvane-dbgsym_${1##*/tolvane_}"; }

first=$(build_in "$work/first" 022 "")
sleep 1
second=$(build_in "$work/elsewhere/second" 002 --touch)
echo "built $first and $second"

# The folder names would show in a binary or a page that held build paths.
unpacked=$work/unpacked
mkdir -p "$unpacked"
if [[ $kind == deb ]]; then
  dpkg-deb -x "$first" "$unpacked"
  dpkg-deb -x "$(dbgsym_of "$first")" "$unpacked"
  find "$unpacked" -name '*.gz' -exec gzip -d {} +
  find "$unpacked" -name '*.debug' -exec objcopy --decompress-debug-sections {} \;
else
  cp "$first" "$first.debug" "$unpacked"
fi
if grep -rlaF "$work/first" "$unpacked"; then
  fail "a build folder's name is in the files above"
fi

if [[ $kind == deb ]]; then
  cmp "$(dbgsym_of "$first")" "$(dbgsym_of "$second")" ||
    fail "two builds of the same sources give different debug symbol packages"
else
  cmp "$first.debug" "$second.debug" ||
    fail "two builds of the same sources give different tolvane.exe.debug files"
fi
if ! cmp "$first" "$second"; then
  if [[ $kind == deb ]]; then
    diff <(dpkg-deb -c "$first") <(dpkg-deb -c "$second") || true
    mkdir "$work/x1" "$work/x2"
    dpkg-deb -R "$first" "$work/x1"
    dpkg-deb -R "$second" "$work/x2"
    diff -r "$work/x1" "$work/x2" || true
  fi
  fail "two builds of the same sources differ"
fi
echo "identical: $(sha256sum < "$first")"
