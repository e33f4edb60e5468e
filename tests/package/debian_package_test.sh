#!/usr/bin/env bash
# Builds the Debian package with the README's command and checks what it holds.
# Usage: debian_package_test.sh SOURCE_DIR [PRESET]
# PRESET is deb (the default, this machine's build) or deb-arm64 (the arm64 cross build,
# whose checks are in arm64_package_checks.sh).
set -euo pipefail

source_dir=$1
preset=${2:-deb}
fail() { echo "FAIL: $*" >&2; exit 1; }
if ! command -v dpkg-deb > /dev/null || ! command -v dpkg-shlibdeps > /dev/null; then
  echo "SKIP: dpkg-deb and dpkg-shlibdeps (package dpkg-dev) are needed to build a .deb"
  exit 77
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
cd "$source_dir"
cmake --workflow --preset "$preset" > "$log" 2>&1 ||
  { cat "$log"; fail "cmake --workflow --preset $preset"; }
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$log")
[[ -f $deb ]] || { cat "$log"; fail "no .deb was generated"; }
echo "package: $deb"

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/tolvane ./usr/share/man/man1/tolvane.1.gz; do
  grep -q " $path\$" <<< "$contents" || { echo "$contents"; fail "$path is not in the package"; }
done

fields=$(dpkg-deb -f "$deb" Package Architecture Section Maintainer Depends Description)
echo "$fields"
depends=$(dpkg-deb -f "$deb" Depends)
if [[ $preset == deb-arm64 ]]; then
  source "$(dirname "$0")/arm64_package_checks.sh"
  check_arm64_package "$deb" "$depends"
else
  [[ $(dpkg-deb -f "$deb" Architecture) == $(dpkg --print-architecture) ]] ||
    fail "Architecture is not this machine's"
  [[ $depends == *libc6* && $depends == *libstdc++6* ]] ||
    fail "Depends lacks the shared libraries the program uses: $depends"
fi
[[ $(dpkg-deb -f "$deb" Section) == utils ]] || fail "Section is not utils"
[[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no Maintainer"
