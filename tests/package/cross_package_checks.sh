# Checks of the arm64 package, sourced by debian_package_test.sh (which defines fail).
# The program inside is an AArch64 executable that needs the C library alone, the package
# says arm64 and depends on libc6 from at least the newest GLIBC_ version the program asks
# for, and the packed program copies a file under qemu where qemu is installed.

check_arm64_package() {
  local deb=$1 depends=$2
  [[ $(dpkg-deb -f "$deb" Architecture) == arm64 ]] || fail "Architecture is not arm64"

  local root
  root=$(mktemp -d)
  trap 'rm -rf "$root"' RETURN
  dpkg-deb -x "$deb" "$root"
  local program=$root/usr/bin/tolvane
  readelf -h "$program" | grep -q 'Machine: *AArch64' || fail "the program is not AArch64"
  local needed
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  # The C library and its dynamic loader, both of package libc6.
  [[ $needed == "libc.so.6 " || $needed == "libc.so.6 ld-linux-aarch64.so.1 " ]] ||
    fail "the program needs more than the C library: $needed"

  local newest
  newest=$(readelf -V "$program" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1)
  [[ $depends =~ ^libc6\ \(\>=\ ([0-9.]+)\)$ ]] || fail "Depends is not libc6 alone: $depends"
  [[ $(printf '%s\n%s\n' "$newest" "${BASH_REMATCH[1]}" | sort -V | tail -1) == "${BASH_REMATCH[1]}" ]] ||
    fail "Depends allows a C library older than GLIBC_$newest: $depends"

  if command -v qemu-aarch64 > /dev/null; then
    printf 'twelve bytes' > "$root/src"
    (cd "$root" && qemu-aarch64 -L /usr/aarch64-linux-gnu "$program" src dst 1K > /dev/null) ||
      fail "the packed program failed under qemu"
    cmp -s "$root/src" "$root/dst" || fail "the packed program did not copy the file"
  fi
}
