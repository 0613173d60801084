#!/usr/bin/env bash
# make install-desktop: a desktop entry for the built player in
# $XDG_DATA_HOME/applications, registered as the handler of jivplayer://
# links. Running it again changes nothing.
set -euo pipefail

build_dir="$(realpath "$1")"
player="$build_dir/JivPlayer/App/bin/JivPlayer"
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data_home/applications"
entry="$apps/jivplayer.desktop"
mkdir -p "$apps"

# The program as the first word of Exec. A path of plain characters stands
# unquoted: xdg-open without a desktop environment takes Exec's first word
# as it stands and cannot run a quoted one. Any other path is quoted as the
# desktop entry format asks: inside double quotes, \ " ` and $ get a
# backslash; then, as for every string value, each backslash is written
# twice, and a % is written %%.
exec_word() {
  local path="$1"
  if [[ "$path" =~ ^[A-Za-z0-9/._+,:@=-]+$ ]]; then
    printf '%s' "$path"
    return
  fi
  local quoted="$path"
  quoted="${quoted//\\/\\\\}"
  quoted="${quoted//\"/\\\"}"
  quoted="${quoted//\`/\\\`}"
  quoted="${quoted//\$/\\\$}"
  quoted="${quoted//\\/\\\\}"
  quoted="${quoted//%/%%}"
  printf '"%s"' "$quoted"
}

content="[Desktop Entry]
Type=Application
Name=JivPlayer
Comment=Video player of the JivCloud drive client
Exec=$(exec_word "$player") %U
Terminal=false
Categories=AudioVideo;Video;Player;
MimeType=x-scheme-handler/jivplayer;
"
if [ ! -f "$entry" ] || [ "$(cat "$entry")" != "$(printf '%s' "$content")" ]; then
  tmp="$(mktemp "$apps/.jivplayer.desktop.XXXXXX")"
  printf '%s' "$content" >"$tmp"
  mv "$tmp" "$entry"
fi
desktop-file-validate "$entry"
if [ "$(xdg-mime query default x-scheme-handler/jivplayer 2>/dev/null || true)" != "jivplayer.desktop" ]; then
  xdg-mime default jivplayer.desktop x-scheme-handler/jivplayer
fi
command -v update-desktop-database >/dev/null && update-desktop-database -q "$apps" || true
echo "install-desktop: $entry handles jivplayer:// links"
