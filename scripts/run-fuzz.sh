#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time each
# (FUZZ_SECONDS, 60 by default). New inputs go to a scratch folder beside the
# build, never into the seed corpus in the source tree; a crash input is
# written to build-fuzz/fuzz/crashes/.
set -euo pipefail
build_dir=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
list="$build_dir/fuzz/targets.txt"
[ -s "$list" ] || { echo "run-fuzz: no fuzz targets in $build_dir" >&2; exit 1; }
mkdir -p "$build_dir/fuzz/crashes"
failed=0
while IFS='|' read -r name corpus; do
  [ -n "$name" ] || continue
  scratch="$build_dir/fuzz/work/$name"
  mkdir -p "$scratch"
  echo "== fuzz $name for ${seconds}s"
  if ! "$build_dir/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$build_dir/fuzz/crashes/$name-" "$scratch" "$corpus"; then
    echo "run-fuzz: $name failed; see $build_dir/fuzz/crashes/" >&2
    failed=1
  fi
done < "$list"
exit $failed
