#!/usr/bin/env bash
# Installs a build into a temporary prefix, copies a small file with the installed program,
# and renders the installed manual page, which must give no warning.
# Usage: installed_program_test.sh BUILD_DIR
set -euo pipefail

build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$work/prefix" > "$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install $build_dir"; }
program=$work/prefix/bin/tolvane
[[ -x $program ]] || fail "bin/tolvane is not installed"
man_pages=("$work"/prefix/share/man/man1/tolvane.1*)
[[ -f ${man_pages[0]} ]] || fail "share/man/man1/tolvane.1 is not installed"
# The program's words on a failed read name the README's "Bad sectors": it is installed.
grep -q '^## Bad sectors' "$work/prefix/share/doc/tolvane/README.md" 2> /dev/null ||
  fail "share/doc/tolvane/README.md with its \"Bad sectors\" is not installed"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
title=$(zcat -f "${man_pages[0]}" | grep '^\.TH ')
[[ $title == *" \"tolvane $version\" "* ]] ||
  fail "the manual page's title line does not give the project's version $version: $title"

cd "$work"
head -c 3000 /dev/urandom > source.bin
status=0
LC_ALL=C "$program" source.bin copy.bin 1K > out.bin || status=$?
[[ $status == 0 ]] || fail "the installed program ended with status $status"
# "完了 (3000バイト増加)" in Shift_JIS, then CR LF.
printf '\x8a\xae\x97\xb9 (3000\x83o\x83C\x83g\x91\x9d\x89\xc1)\r\n' > expected.bin
cmp -s expected.bin out.bin || fail "verdict line: $(od -An -c out.bin)"
cmp -s source.bin copy.bin || fail "the copy differs from the source"

zcat -f "${man_pages[0]}" | groff -man -Tutf8 -ww > page.txt 2> warnings.txt
[[ ! -s warnings.txt ]] || { cat warnings.txt; fail "groff warns about the manual page"; }
grep -q 'ドライブが切断されたため増加バイト数の確認に失敗しました' page.txt ||
  fail "the Japanese lines do not render"
# Every value the build puts into the page (the version, where faults are reported) is in.
if grep -o '@[A-Z_]*@' page.txt; then fail "the manual page keeps a value the build did not fill in"; fi
grep -q 'Report faults ' page.txt || fail "the manual page says nowhere where faults are reported"

# man as a reader runs it, on a UTF-8 terminal and in the C locale.
for locale in C.UTF-8 C; do
  LC_ALL=$locale MANWIDTH=80 man --warnings -P cat -l "${man_pages[0]}" > page.txt 2> warnings.txt
  [[ ! -s warnings.txt ]] || { cat warnings.txt; fail "man warns in the $locale locale"; }
  grep -q 'TOLVANE(1)' page.txt || fail "man shows no page in the $locale locale"
done
# The catalog, where the build made one: the installed program finds it in share/locale and
# speaks Japanese to a Japanese reader at a terminal.
catalog=""
if [[ -f $build_dir/locale/ja/LC_MESSAGES/tolvane.mo ]]; then
  [[ -f $work/prefix/share/locale/ja/LC_MESSAGES/tolvane.mo ]] ||
    fail "share/locale/ja/LC_MESSAGES/tolvane.mo is not installed"
  LC_ALL=ja_JP.UTF-8 script -qec "$program missing copy2.bin 1K" /dev/null > terminal.txt || true
  grep -q 'コピー元 "missing" を開けません' terminal.txt ||
    fail "no Japanese words from the installed catalog: $(cat terminal.txt)"
  catalog=", speaks Japanese from its catalog"
fi
echo "installed, copied 3000 bytes, manual page renders without warnings$catalog"
