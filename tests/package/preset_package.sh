# Sourced by the package tests (which define fail). Builds the package of configure preset
# $2 of the sources in $1 with CPack generator $4, in build folder $3, logging to $5, and
# prints the path of the program's package (the debug-symbol package made beside it is
# debug_symbols_test.sh's). The folder is the caller's, so that nothing is written beside
# the sources.
build_preset_package() {
  local source_dir=$1 preset=$2 build_dir=$3 generator=$4 log=$5
  { cmake -S "$source_dir" -B "$build_dir" --preset "$preset" &&
    cmake --build "$build_dir" &&
    (cd "$build_dir" && cpack -G "$generator"); } > "$log" 2>&1 ||
    { cat "$log" >&2; fail "building the $generator package of preset $preset in $build_dir"; }
  local package
  package=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$log" | grep -v dbgsym)
  [[ -f $package ]] || { cat "$log" >&2; fail "no $generator package was generated"; }
  echo "$package"
}
