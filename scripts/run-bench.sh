#!/usr/bin/env bash
# Runs every benchmark executable of a build tree (bench_*).
set -euo pipefail
build_dir=${1:-build}
# The node benchmarks load the add-on by this path from their own folder.
case "$build_dir" in
  /*) ;;
  *) build_dir="$PWD/$build_dir" ;;
esac
# Engines under bench map no port by UPnP: its discovery multicasts on the
# host's network.
export JV_PTL_UPNP="${JV_PTL_UPNP:-off}"
found=0
for b in "$build_dir"/bench/bench_*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
# The add-on's benchmarks run under node, over the add-on of the same tree.
if [ -f "$build_dir/corve-node/corve_node.node" ]; then
  repo=$(cd "$(dirname "$0")/.." && pwd)
  for b in "$repo"/bench/*.bench.mjs; do
    [ -f "$b" ] || continue
    found=1
    echo "== $(basename "$b")"
    JV_BUILD_DIR="$build_dir" node "$b"
  done
fi
[ "$found" = 1 ] || echo "no benchmarks built"
