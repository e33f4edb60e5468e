#!/usr/bin/env bash
# Builds the fuzz targets with clang (the "fuzz" preset, in a build folder given by the
# caller) and runs the text-rule target for a fixed number of inputs. Any difference
# between the code and the target's own model of the rules fails the run.
# Usage: run_fuzz.sh SOURCE_DIR BUILD_DIR RUNS
set -euo pipefail
source_dir=$1
build_dir=$2
runs=$3

if ! command -v clang++ >/dev/null 2>&1; then
  echo "skipped: clang++ is not installed (bash .ci/run installs clang and libclang-rt-14-dev)"
  exit 77
fi
cd "$source_dir"
cmake --preset fuzz -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target text_rules_fuzz
mkdir -p "$build_dir/artifacts"
# libFuzzer ends a failed run with 77, the skip status above, so every failure becomes 1.
"$build_dir/tests/fuzz/text_rules_fuzz" -runs="$runs" -seed=1 -max_len=300 \
  -dict="$source_dir/tests/fuzz/text_rules.dict" -artifact_prefix="$build_dir/artifacts/" ||
  exit 1
