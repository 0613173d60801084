#!/usr/bin/env bash
# make run: starts the built player on a media file (the build's 10-second
# clip unless MEDIA names another). Without a display the player runs under
# a virtual X server and a screenshot of the playing window is written into
# the build tree.
#
#   run-player.sh --check MEDIA      only checks that MEDIA can be opened
#   run-player.sh BUILD_DIR [MEDIA]
set -euo pipefail

check_media() {
  local media="$1"
  [ -z "$media" ] && return 0
  case "$media" in
    *://*) return 0 ;;
  esac
  if [ ! -f "$media" ]; then
    echo "make run: MEDIA=$media: no such file" >&2
    exit 1
  fi
}

if [ "${1:-}" = "--check" ]; then
  check_media "${2:-}"
  exit 0
fi

build_dir="$1"
media="${2:-}"
check_media "$media"
player="$build_dir/JivPlayer/App/bin/JivPlayer"
[ -z "$media" ] && media="$build_dir/media/clip.mkv"
case "$media" in
  *://*) ;;
  *) media="$(realpath "$media")" ;;
esac

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$player" "$media"
fi

echo "make run: no display: playing under Xvfb (a virtual X server)"
fdfile="$(mktemp)"
said="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$fdfile" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$fdfile" "$said"' EXIT
for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.1; done
display=":$(head -n1 "$fdfile")"
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$player" "$media" > >(tee "$said") &
player_pid=$!
# The shot is taken once the player says it has drawn its first picture
# (on a busy machine that may take long; the bound is only against media
# that never shows one).
for _ in $(seq 450); do
  grep -q "delegate onFirstFrameRender" "$said" && break
  kill -0 "$player_pid" 2>/dev/null || break
  sleep 0.1
done
shot="$build_dir/run-screenshot.png"
if ffmpeg -loglevel error -y -f x11grab -video_size 1280x720 -i "$display" -frames:v 1 "$shot"; then
  echo "make run: screenshot of the playing window: $shot"
fi
# It plays on a while after the shot (JV_RUN_SECONDS_AFTER_SHOT, 6 by
# default; a test that only wants the shot sets 0).
sleep "${JV_RUN_SECONDS_AFTER_SHOT:-6}"
kill -TERM "$player_pid" 2>/dev/null || true
wait "$player_pid" 2>/dev/null || true
