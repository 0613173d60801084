#!/usr/bin/env bash
# Runs every benchmark executable of a build tree (bench_*).
set -euo pipefail
build_dir=${1:-build}
found=0
for b in "$build_dir"/bench/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
[ "$found" = 1 ] || echo "no benchmarks built"
