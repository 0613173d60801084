#!/bin/sh
# Plays a media file in the player, then hands the running player a launch
# link for the same file: a later start gives its argument to the player
# that runs and exits. The player stays until it is closed; with a number
# of seconds as the second argument it is ended with SIGTERM after them.
# Run from the repository's folder after `make build`:
#   examples/play_file.sh ~/Videos/film.mkv
set -eu
player=build/JivPlayer/App/bin/JivPlayer
media=$(realpath "$1")

"$player" "$media" &
running=$!
# The running player answers on its socket.
socket="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/com.jivcloud.jivplayer.mac.sock"
while [ ! -S "$socket" ]; do
  kill -0 "$running" 2>/dev/null || { wait "$running"; exit 1; }
  sleep 0.2
done

# The same file as a launch link (its path percent-encoded).
link=$(python3 -c 'import sys, urllib.parse; print("jivplayer://open?fileKind=local&path=" + urllib.parse.quote(sys.argv[1], safe=""))' "$media")
"$player" "$link"

if [ "$#" -ge 2 ]; then
  sleep "$2"
  kill -TERM "$running"
fi
wait "$running"
