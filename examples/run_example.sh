#!/usr/bin/env bash
# Runs one example of this folder as its header says it is run (the C
# client built with the command there), from the repository's folder,
# against servers and a display of its own: private
# HOME and XDG folders, a private D-Bus session, a python3 file server on
# a free loopback port for the downloads, and Xvfb with openbox for the
# player. Checks what the example made. Used by CTest:
#   run_example.sh <source folder> <build folder> daz|corve|bridge|player
set -euo pipefail
source_dir=$1 build_dir=$2 example=$3

scratch=$(mktemp -d)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export JV_PTL_UPNP=off JV_CAST_INTERFACE=none JV_BUILD_DIR="$build_dir"
# The examples name the player and the add-ons as build/...: the build
# folder is reached through a link of that name in a copy of the layout.
work="$scratch/repo"
mkdir -p "$work"
ln -s "$source_dir/examples" "$work/examples"
ln -s "$build_dir" "$work/build"
ln -s "$source_dir/daz" "$work/daz"
cd "$work"

# A file server on a free port, serving $scratch/served.
serve() {
  mkdir -p "$scratch/served"
  head -c 3000000 /dev/urandom >"$scratch/served/file.bin"
  python3 -u -c '
import http.server, functools, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(s.server_address[1], flush=True)
s.serve_forever()' "$scratch/served" >"$scratch/port" 2>/dev/null &
  started+=($!)
  for _ in $(seq 100); do [ -s "$scratch/port" ] && break; sleep 0.1; done
  url="http://127.0.0.1:$(head -n1 "$scratch/port")/file.bin"
  mkdir -p "$scratch/out"
}

# Xvfb with a window manager on a free display number.
display() {
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
  started+=($!)
  for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$scratch/display")" QT_QPA_PLATFORM=xcb
  openbox >/dev/null 2>&1 &
  started=("$!" "${started[@]}")
}

case "$example" in
  daz)
    serve
    # Built and run as its header comment says.
    cc -std=c11 -Idaz examples/daz_download.c -Lbuild/Corvekit -lCorvekit \
      -Wl,-rpath,"$PWD/build/Corvekit" -lpthread -o daz_download
    ./daz_download "$url" "$scratch/out"
    cmp "$scratch/served/file.bin" "$scratch/out/file.bin"
    ;;
  corve)
    serve
    node examples/download.js "$url" "$scratch/out"
    cmp "$scratch/served/file.bin" "$scratch/out/file.bin"
    ;;
  bridge)
    display
    unset JIVPLAYER_EXECUTABLE
    dbus-run-session -- node examples/play_with_host.js "$build_dir/media/clip.mkv" | tee "$scratch/said"
    grep -q "the player has closed" "$scratch/said"
    # The player the add-on started has gone.
    for _ in $(seq 100); do [ -e "$XDG_RUNTIME_DIR/com.jivcloud.jivplayer.mac.sock" ] || break; sleep 0.1; done
    [ ! -e "$XDG_RUNTIME_DIR/com.jivcloud.jivplayer.mac.sock" ]
    ;;
  player)
    display
    # The player's start-up log tells what it was handed.
    export QT_LOGGING_RULES=jivplayer.shell.debug=true
    dbus-run-session -- examples/play_file.sh "$build_dir/media/clip.mkv" 2 2>&1 | tee "$scratch/said"
    # The running player took the launch link.
    grep -q "handleEvent = jivplayer://open?fileKind=local&path=" "$scratch/said"
    ;;
  *)
    echo "no example $example" >&2
    exit 2
    ;;
esac
echo "example $example: ok"
