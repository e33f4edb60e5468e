# Checks of the package of a Linux cross build (arm64, armhf), sourced by
# debian_package_test.sh (which defines fail). The program inside is an executable for the
# build's processor that needs the C library alone (libc, libm and the loader, all of
# package libc6), the package names the build's architecture and depends on libc6 from at
# least the newest GLIBC_ version the program asks for, and the packed program copies a
# file under qemu where qemu is installed.

# The Debian architecture, the machine readelf names, the cross triple and qemu of a build.
cross_build_facts() {
  case $1 in
    arm64) echo "arm64 AArch64 aarch64-linux-gnu qemu-aarch64" ;;
    armhf) echo "armhf ARM arm-linux-gnueabihf qemu-arm" ;;
    *) fail "no cross build $1" ;;
  esac
}

check_cross_package() {
  local deb=$1 depends=$2 architecture machine triple qemu
  read -r architecture machine triple qemu <<< "$(cross_build_facts "$3")"
  [[ $(dpkg-deb -f "$deb" Architecture) == "$architecture" ]] ||
    fail "Architecture is not $architecture"

  local root
  root=$(mktemp -d)
  trap 'rm -rf "$root"' RETURN
  dpkg-deb -x "$deb" "$root"
  local program=$root/usr/bin/tolvane
  readelf -h "$program" | grep -q "Machine: *$machine\$" || fail "the program is not $machine"
  local needed
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  # The C library, its maths part and its dynamic loader, all of package libc6.
  [[ $needed =~ ^(libm\.so\.6\ )?libc\.so\.6\ (ld-linux-[a-z0-9_-]+\.so\.[0-9]+\ )?$ ]] ||
    fail "the program needs more than the C library: $needed"

  local newest
  newest=$(readelf -V "$program" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1)
  [[ $depends =~ ^libc6\ \(\>=\ ([0-9.]+)\)$ ]] || fail "Depends is not libc6 alone: $depends"
  [[ $(printf '%s\n%s\n' "$newest" "${BASH_REMATCH[1]}" | sort -V | tail -1) == "${BASH_REMATCH[1]}" ]] ||
    fail "Depends allows a C library older than GLIBC_$newest: $depends"

  if command -v "$qemu" > /dev/null; then
    printf 'twelve bytes' > "$root/src"
    (cd "$root" && "$qemu" -L "/usr/$triple" "$program" src dst 1K > /dev/null) ||
      fail "the packed program failed under qemu"
    cmp -s "$root/src" "$root/dst" || fail "the packed program did not copy the file"
  fi
}
