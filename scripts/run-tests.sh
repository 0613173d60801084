#!/usr/bin/env bash
# Runs every test of a build tree: CTest (GoogleTest) inside a private D-Bus
# session with private XDG folders, so no test touches the real home, and
# beside it the node tests of the add-ons built in that tree (each test file
# makes its own private folders and bus). Fails when either fails, and when
# a test skipped that may not (see scripts/test-summary.py: only tests labelled
# "may-skip" may). Closes with "N passed, N failed, N skipped".
set -euo pipefail
build_dir=${1:-build}
jobs=${2:-$(nproc)}

scratch=$(mktemp -d)
# The tests' temporary files go to a folder of the run's own, open to every
# user as /tmp is (tests drop to other users: nginx's workers, engines in
# namespaces of their own): what is left in it when every test is done is a
# test's leak, and fails the run (CI machines share their disk between runs).
tmp=$(mktemp -d)
chmod 1777 "$tmp"
trap 'rm -rf "$scratch" "$tmp"' EXIT
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state"
export XDG_RUNTIME_DIR="$scratch/run"
export TMPDIR="$tmp"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
# Casting searches of the player under test use no interface of the host
# (the casting tests name their own inside a network namespace).
export JV_CAST_INTERFACE="${JV_CAST_INTERFACE:-none}"
# Engines under test map no port by UPnP: its discovery multicasts on the
# host's network (the transport's own UPnP tests run in a namespace).
export JV_PTL_UPNP="${JV_PTL_UPNP:-off}"

case "$build_dir" in
  /*) ;;
  *) build_dir="$PWD/$build_dir" ;;
esac

# The end-to-end tests (label "e2e": whole downloads, killed children,
# Xvfb windows) each take a slot of the resource "e2e". Most of their time
# is spent waiting (rate-capped origins, engines waiting out NAT checks,
# players playing in real time), a few seconds of CPU in a minute, so CTest
# runs as many tests more than jobs as there are slots: half as many as
# jobs, at least four (on two cores two slots left the processors mostly
# idle for the last minutes of a run while the end-to-end tests went one
# or two at a time). The slots keep the end-to-end tests from piling up;
# the ones that keep the processor busy themselves (players under Xvfb,
# media encoders) also take one of the resource "busy", which has a slot
# per four jobs, at least one: on two cores they never run beside one
# another; the ones that run several engines, servers and hubs at once
# also take one of "multi", a slot per four jobs, at least two. No test
# takes two slots of one resource: CTest starts whatever fits as soon as a
# slot is free, so a test waiting for two free at once waited until every
# one-slot test was done, and those tests all ran at the end, one by one.
e2e_slots=$(( jobs / 2 > 4 ? jobs / 2 : 4 ))
busy_slots=$(( jobs / 4 > 1 ? jobs / 4 : 1 ))
multi_slots=$(( jobs / 4 > 2 ? jobs / 4 : 2 ))
# Beside the slots, CTest runs a quarter of jobs more, at least two: tests
# outside the slots wait too (servers of their own, children killed and
# started again, retries a second apart), and on two cores the processors
# were a third idle while the end-to-end tests held their slots.
spare_jobs=$(( jobs / 4 > 2 ? jobs / 4 : 2 ))
printf '{"version": {"major": 1, "minor": 0}, "local": [{"e2e": [{"id": "0", "slots": %d}], "busy": [{"id": "0", "slots": %d}], "multi": [{"id": "0", "slots": %d}]}]}\n' \
  "$e2e_slots" "$busy_slots" "$multi_slots" > "$scratch/resources.json"

# JV_TEST_LABELS (a CTest label regex) runs only the tests of those labels
# (the ThreadSanitizer tree builds the engine's alone).
label_args=()
if [ -n "${JV_TEST_LABELS:-}" ]; then label_args=(-L "$JV_TEST_LABELS"); fi

# The fuzz and ThreadSanitizer trees build no add-on. The AddressSanitizer
# tree's corve-node add-on loads into a plain node only with the sanitizer's
# runtime loaded first: the test files' child nodes (the ones that load the
# add-on) get it preloaded through JV_NODE_PRELOAD (corve-node/test/harness.mjs),
# the test runner itself and the servers it starts run without it.
repo=$(cd "$(dirname "$0")/.." && pwd)
addon="$build_dir/corve-node/corve_node.node"
if [ -f "$addon" ]; then
  asan_runtime=$(ldd "$addon" | awk '$1 ~ /^libasan\.so/ { print $3 }')
  if [ -n "$asan_runtime" ]; then export JV_NODE_PRELOAD="$asan_runtime"; fi
fi
# The add-ons' node tests run beside CTest (they spend most of their time
# waiting on their servers, as the end-to-end tests do); each prints what it
# said once CTest is done, so the two outputs do not interleave.
node_suites=()
if [ -f "$build_dir/bridge/libJivPlayer/libJivPlayer.node" ]; then node_suites+=(libJivPlayer); fi
if [ -f "$build_dir/corve-node/corve_node.node" ]; then node_suites+=(corve-node); fi
(
  for name in "${node_suites[@]}"; do
    case "$name" in
      libJivPlayer) files=("$repo"/bridge/libJivPlayer/test/*.test.mjs) ;;
      corve-node) files=("$repo"/corve-node/test/*.test.mjs) ;;
    esac
    rc=0
    JV_BUILD_DIR="$build_dir" node --test --test-concurrency="$jobs" \
      --test-reporter=spec --test-reporter-destination=stdout \
      --test-reporter=tap --test-reporter-destination="$scratch/$name.tap" \
      "${files[@]}" > "$scratch/$name.out" 2>&1 || rc=$?
    echo "$rc" > "$scratch/$name.rc"
  done
) &
node_runner=$!

# CTest starts the tests it expects to take longest first: by a test's
# COST where it has one (the end-to-end tests do), else by its time in the
# last run in the build tree. A first run (a fresh clone, as CI always is)
# has no times, so the other tests went in an order of their own and one of
# seventeen seconds could start last; such a run starts from the times of a
# two-core run kept in scripts/test-times.txt (tests of a second and more,
# in CTest's own format: name, runs, mean seconds).
cost_data="$build_dir/Testing/Temporary/CTestCostData.txt"
if [ ! -f "$cost_data" ] && [ -f "$repo/scripts/test-times.txt" ]; then
  mkdir -p "$(dirname "$cost_data")"
  cp "$repo/scripts/test-times.txt" "$cost_data"
fi

# A skip is never a pass: CTest marks GoogleTest's skips and the exit
# status 77 of the scripted tests as skipped, and scripts/test-summary.py
# prints each skip with its reason, counts the skips apart in the closing
# line, and fails the run when a test without the label "may-skip" (one
# that needs nothing but loopback and files of its own) skipped.
status=0
dbus-run-session -- ctest --test-dir "$build_dir" --output-on-failure -j "$(( jobs + e2e_slots + spare_jobs ))" --timeout 300 \
  --resource-spec-file "$scratch/resources.json" --output-junit "$scratch/ctest.xml" "${label_args[@]}" || status=$?
ctest --test-dir "$build_dir" --show-only=json-v1 "${label_args[@]}" > "$scratch/tests.json"

wait "$node_runner" || true
taps=()
for name in "${node_suites[@]}"; do
  cat "$scratch/$name.out"
  taps+=(--tap "$scratch/$name.tap")
  rc=$(cat "$scratch/$name.rc" 2>/dev/null || echo 1)
  if [ "$rc" != 0 ]; then status=$rc; fi
done

python3 "$repo/scripts/test-summary.py" --junit "$scratch/ctest.xml" --tests "$scratch/tests.json" \
  "${taps[@]}" || status=1
if [ -n "$(ls -A "$TMPDIR")" ]; then
  echo "Tests left these in the temporary folder:"
  (cd "$TMPDIR" && find . -mindepth 1 -maxdepth 2 | sort | head -n 100)
  status=1
fi
exit $status
