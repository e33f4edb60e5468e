#!/usr/bin/env bash
# Builds the Debian package of the README's preset in BUILD_DIR, checks what it holds and
# how its program is built, and has lintian find neither an error nor a warning in it.
# Usage: debian_package_test.sh SOURCE_DIR BUILD_DIR [PRESET]
# PRESET is deb (the default, this machine's build), deb-arm64 or deb-armhf (the cross
# builds, whose checks are in cross_package_checks.sh).
set -euo pipefail

source_dir=$1
build_dir=$2
preset=${3:-deb}
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps lintian; do
  if ! command -v $tool > /dev/null; then
    echo "SKIP: $tool is needed (packages dpkg-dev and lintian)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/preset_package.sh"
deb=$(build_preset_package "$source_dir" "$preset" "$build_dir" DEB "$work/log")
cd "$source_dir"
echo "package: $deb"

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/tolvane ./usr/share/man/man1/tolvane.1.gz \
            ./usr/share/doc/tolvane/copyright ./usr/share/doc/tolvane/changelog.gz \
            ./usr/share/doc/tolvane/README.md; do
  grep -q " $path\$" <<< "$contents" || { echo "$contents"; fail "$path is not in the package"; }
done

fields=$(dpkg-deb -f "$deb" Package Architecture Section Maintainer Depends Description)
echo "$fields"
depends=$(dpkg-deb -f "$deb" Depends)
if [[ $preset == deb-arm* ]]; then
  source "$(dirname "$0")/cross_package_checks.sh"
  check_cross_package "$deb" "$depends" "${preset#deb-}"
else
  [[ $(dpkg-deb -f "$deb" Architecture) == $(dpkg --print-architecture) ]] ||
    fail "Architecture is not this machine's"
  [[ $depends == *libc6* && $depends == *libstdc++6* ]] ||
    fail "Depends lacks the shared libraries the program uses: $depends"
fi
[[ $(dpkg-deb -f "$deb" Section) == utils ]] || fail "Section is not utils"
[[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no Maintainer"

dpkg-deb -x "$deb" "$work/root"
doc=$work/root/usr/share/doc/tolvane
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$doc/copyright" || fail "the copyright is not in the machine-readable format"
grep -qx 'License: Expat' "$doc/copyright" || fail "the copyright names no license"
grep -q 'MIT license' "$doc/copyright" || fail "the copyright does not say MIT"
grep -q 'the Tolvane authors' "$doc/copyright" || fail "the copyright names no holder"
# The terms are those of LICENSE, word for word.
diff <(sed -n '/^Permission/,$p' LICENSE) \
     <(sed -n '/^ Permission/,$p' "$doc/copyright" | sed 's/^ //; s/^\.$//') ||
  fail "the copyright's terms differ from LICENSE"
version=$(dpkg-deb -f "$deb" Version)
[[ $(zcat "$doc/changelog.gz" | head -n 1) == "tolvane ($version) "* ]] ||
  fail "the changelog's latest entry is not version $version"
# The maintainer is named in one place (cmake/project_contact.cmake): the changelog's
# signature and the copyright's contact are the package's Maintainer.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $(zcat "$doc/changelog.gz" | sed -n 's/^ -- \(.*\)  .*/\1/p' | head -n 1) == "$maintainer" ]] ||
  fail "the changelog is not signed by the package's Maintainer, $maintainer"
grep -qxF "Upstream-Contact: $maintainer" "$doc/copyright" ||
  fail "the copyright's Upstream-Contact is not the package's Maintainer, $maintainer"

bash "$here/elf_hardening_test.sh" "$work/root/usr/bin/tolvane"

lintian --fail-on error,warning "$deb" > "$work/lintian" 2>&1 ||
  { cat "$work/lintian"; fail "lintian found errors or warnings"; }
if grep -E '^[EW]: ' "$work/lintian"; then fail "lintian found errors or warnings"; fi
echo "lintian: no error, no warning"
