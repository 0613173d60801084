#!/usr/bin/env bash
# Installs what the build and the tests need, and nothing that is already there.
# Safe to run again: apt is asked only for missing packages, and its index is
# refreshed at most once per run.
set -euo pipefail

APT_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache lld pkg-config git python3
  # tests and benchmarks; clang and its runtime for `make fuzz` (16: the
  # player's libraries use std::source_location, which clang 14 lacks)
  clang-16 libclang-rt-16-dev
  # `make format`: the engine's and the player's C++ in the style of .clang-format
  clang-format-16
  googletest libgtest-dev libgmock-dev libbenchmark-dev dbus dbus-bin
  # network reactor: a test CA made at test time; curl beside the socket benchmark
  openssl curl
  # engine libraries
  libuv1-dev libssl-dev libsqlite3-dev zlib1g-dev libjsoncpp-dev
  # hub messages: C bindings generated from the .proto schemas at build time
  protobuf-c-compiler libprotobuf-c-dev
  # statistics kit: its XML configuration and record store (tinyxml2 bounds
  # the nesting it reads)
  libtinyxml2-dev
  # daz task store: RapidJSON writes its JSON columns, cJSON reads them;
  # the sqlite3 command runs beside the store benchmark and builds old stores in tests
  libcjson-dev rapidjson-dev sqlite3
  # node add-ons; the host add-on posts its notice with libdbus; the
  # engine's add-on logs with spdlog
  nodejs libdbus-1-dev libspdlog-dev
  # player (Qt 6) and its tests
  qt6-base-dev qt6-base-dev-tools libqt6dbus6 jq
  # a font for the widget tests that measure and draw text offscreen, and a
  # CJK font so that the player's Chinese texts are not drawn as boxes
  fonts-dejavu-core fonts-wqy-microhei
  # file kinds: the shared MIME database
  shared-mime-info
  # playback engine: libmpv, FFmpeg for thumbnails, OpenGL widgets; ffmpeg
  # makes the test media, mpv runs beside the engine in the benchmark
  libmpv-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libqt6opengl6-dev
  ffmpeg mpv
  # software frames put straight onto the player's X window (Xlib, MIT-SHM)
  libx11-dev libxext-dev
  # the sound outputs' speaker layouts are read from the sound server through
  # libpulse; the tests start a pulseaudio of their own with a 5.1 null sink
  libpulse-dev pulseaudio
  # play history: thumbnails are kept as TIFF images
  qt6-image-formats-plugins
  # HTTP pipe tests and benchmark: origin server and proxy, started by the
  # tests themselves on loopback (their system services are never started)
  nginx tinyproxy
  # `make run` without a display, the window tests under a virtual X server,
  # and `make install-desktop`
  xvfb xauth desktop-file-utils xdg-utils
  # the main window's tests under a window manager (its frame, menus and
  # keys as a desktop gives them): openbox, and xprop to see it is up
  openbox x11-utils
  # FTP pipe tests: the FTP server, run by the tests as a python3 script on loopback
  python3-pyftpdlib
  # the stub index hub of the hub-info query tests decrypts and encrypts the
  # hub's datagrams (AES) in python3
  python3-cryptography
  # the P2SP download benchmark: aria2c fetches the same file from the same
  # origin and mirrors beside the engine
  aria2
  # captures: GIF and animated PNG are written through FFmpeg's filters
  # (palettegen/paletteuse); gifsicle and apngopt shrink and convert them
  libavfilter-dev gifsicle apngopt
  # the audio-only background's small playback animation (Lottie); Mesa's
  # software OpenGL for the panorama view under the virtual X server
  librlottie-dev libgl1-mesa-dri
  # casting: the DLNA control point over libupnp; its tests cast to
  # gmediarender (GStreamer's base and good plugins play the Ogg clips into
  # fake sinks) inside a network namespace made with iproute2
  libupnp-dev gmediarender gstreamer1.0-plugins-base gstreamer1.0-plugins-good iproute2
  # the framework library's statistics transport: one libev loop per channel
  libev-dev
  # UDT stream bench: iperf3 runs TCP beside it on the same path
  iperf3
  # NAT traversal tests: the routers between network namespaces translate
  # and filter with nftables
  nftables
  # the transport's UPnP port mapping (MiniUPnPc); its tests read a gateway's
  # table with upnpc and run miniupnpd in a network namespace (its service is
  # never started)
  libminiupnpc-dev miniupnpc miniupnpd-nftables
)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  # Servers the tests start themselves must not be started as services by
  # their packages: a policy-rc.d that denies every start, for this install.
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    trap '$SUDO rm -f "$policy"' EXIT
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "install-deps: all packages present"
fi

# node-addon-api for the node add-ons, at the version each lock file pins.
repo="$(cd "$(dirname "$0")/.." && pwd)"
for addon_dir in "$repo/bridge/libJivPlayer" "$repo/corve-node"; do
  wanted=$(node -p "require('$addon_dir/package-lock.json').packages['node_modules/node-addon-api'].version")
  have=$(node -p "try { require('$addon_dir/node_modules/node-addon-api/package.json').version } catch { '' }")
  if [ "$have" != "$wanted" ]; then
    echo "install-deps: node-addon-api $wanted for $(basename "$addon_dir") (npm ci)"
    (cd "$addon_dir" && npm ci --no-audit --no-fund --loglevel=error)
  else
    echo "install-deps: node-addon-api $wanted present for $(basename "$addon_dir")"
  fi
done
