#!/usr/bin/env bash
# Makes the README's screenshots again: the main window in German, English and
# Spanish and the virtual controller, each on a private Xvfb with a fresh
# settings file. Needs Xvfb, xwininfo and ImageMagick's `import` (Debian xvfb,
# x11-utils, imagemagick). Writes docs/screenshots/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build --preset default --target levrix >/dev/null
levrix=build/default/gui/qt/levrix
out=docs/screenshots
mkdir -p "$out"

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# A private display.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -ardelay 30000 -arinterval 1000 \
  >/dev/null 2>&1 &
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"

# Waits until a window of that name is shown, then saves it. (There is no
# window manager: the main window is centred, the virtual controller
# beside it, so they do not overlap.)
shoot() {
  local name=$1 file=$2 id
  for _ in $(seq 100); do
    id=$(xwininfo -name "$name" 2>/dev/null | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
    if [ -n "$id" ] && import -window "$id" "$file" 2>/dev/null; then
      return 0
    fi
    sleep 0.2
  done
  echo "no window \"$name\"" >&2
  return 1
}

for lang in de en es; do
  case $lang in
    de) stored="" ;;
    en) stored='"Sprache"="english"' ;;
    es) stored='"Sprache"="Español"' ;;
  esac
  printf '[SOFTWARE\\Levrix]\n%s\n' "$stored" >"$work/settings-$lang.reg"
  "$levrix" --device virtual --keys print --settings "$work/settings-$lang.reg" \
    >/dev/null 2>"$work/levrix-$lang.log" &
  pid=$!
  sleep 1.5  # first paint
  shoot LEVRIX "$out/main-window-$lang.png"
  if [ "$lang" = en ]; then
    shoot "LEVRIX virtual controller" "$out/virtual-controller.png"
  fi
  kill -TERM "$pid"
  wait "$pid" || true
done

# LEVRIX on Wayland: a private headless weston (with Xwayland), the window
# native, keys through XTest with its warning where /dev/uinput cannot be
# used. Needs weston and xwayland; skipped without them.
if command -v weston >/dev/null && command -v Xwayland >/dev/null; then
  mkdir -m 0700 "$work/wayland"
  XDG_RUNTIME_DIR="$work/wayland" weston --backend=headless-backend.so --use-pixman \
    --width=1024 --height=768 --socket=levrix-shot --idle-time=0 --no-config --xwayland \
    --debug --log="$work/weston.log" >/dev/null 2>&1 &
  for _ in $(seq 100); do [ -S "$work/wayland/levrix-shot" ] && break; sleep 0.1; done
  xdisplay=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log")
  printf '[SOFTWARE\\Levrix]\n"Sprache"="english"\n' >"$work/settings-wayland.reg"
  printf 'at 100\n' >"$work/quiet.scn"
  XDG_RUNTIME_DIR="$work/wayland" WAYLAND_DISPLAY=levrix-shot DISPLAY=$xdisplay \
    QT_QPA_PLATFORM=wayland LEVRIX_BENCH_FIRST_PAINT=1 "$levrix" --device "replay:$work/quiet.scn" \
    --settings "$work/settings-wayland.reg" >/dev/null 2>"$work/levrix-wayland.log" &
  pid=$!
  for _ in $(seq 100); do grep -q 'first paint' "$work/levrix-wayland.log" && break; sleep 0.1; done
  sleep 1  # the message box's first paint
  (cd "$work" && XDG_RUNTIME_DIR="$work/wayland" WAYLAND_DISPLAY=levrix-shot weston-screenshooter)
  mv "$work"/wayland-screenshot-*.png "$out/wayland-weston.png"
  kill -TERM "$pid"
  wait "$pid" || true
fi
echo "screenshots in $out"
