#!/usr/bin/env bash
# Takes a picture of the window: starts Kalidor under a virtual X server
# (Xvfb) on the example folders, lets it scan and compare them, and saves the
# window as a PNG (default docs/window.png). Needs the packages that
# `tools/install-deps.sh --screenshot` installs; builds build/ when missing.
# THEME=dark takes the picture under qt6ct's dark colour scheme "darker";
# FONT_DPI=120 at 125 % (the desktop's font resolution, as a user sets it).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$here/docs/window.png}"
"$here/tools/install-deps.sh" --screenshot >&2
if [ ! -f "$here/build/build.ninja" ]; then
  cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALIDOR_TESTS=OFF >&2
fi
ninja -C "$here/build" kalidor >&2
"$here/examples/set-times.sh"

work="$(mktemp -d)"
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display number that no X server uses yet.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 "${SCREEN:-1280x800}x24" -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME
if [ "${THEME:-}" = dark ]; then
  mkdir -p "$work/config/qt6ct"
  printf '[Appearance]\ncolor_scheme_path=/usr/share/qt6ct/colors/darker.conf\ncustom_palette=true\nstyle=Fusion\n' \
    >"$work/config/qt6ct/qt6ct.conf"
  export XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORMTHEME=qt6ct
fi
[ -n "${FONT_DPI:-}" ] && export QT_FONT_DPI="$FONT_DPI"

# The program works in a copy so that its working files stay out of build/.
cp "$here/build/kalidor" "$work/kalidor"
(cd "$work" && exec ./kalidor \
  /SRC "$here/examples/source/Photos/" "$work/src.nst" \
  /DST "$here/examples/destination/Photos/" "$work/dst.nst" \
  /SIZE /DATE /CMP /TREE) >"$work/kalidor.log" 2>&1 &
app=$!

window="$(xdotool search --sync --onlyvisible --name '^Kalidor$' | head -n 1)"
# The command line runs once the window is shown; the status line then holds
# the comparison's statistics. Give it a moment to paint.
for _ in $(seq 50); do [ -s "$work/dst.nst" ] && break; sleep 0.1; done
sleep 1
# Open the tree's branches: click into the tree, select its first node and
# press "*" (expand all below).
xdotool mousemove --window "$window" 60 240 click 1 key Home asterisk
sleep 0.5
import -window "$window" "$out"
echo "$out"
