#!/usr/bin/env bash
# Makes the README's screenshot of the Windows window again: LEVRIX.exe from
# the windows build, under Wine in a fresh private prefix, on a private Xvfb
# with no window manager (so the window is shown without a frame, like the
# Linux ones). Needs wine, Xvfb, xwininfo and ImageMagick's `import` (Debian
# wine64 wine, xvfb, x11-utils, imagemagick). Writes
# docs/screenshots/main-window-windows.png.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows >/dev/null
cmake --build --preset windows --target levrix >/dev/null
exe=build/windows/gui/win32/LEVRIX.exe
out=docs/screenshots
mkdir -p "$out"

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  kill $(jobs -p) 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

# A new prefix, and a server that stays between the wine calls.
mkdir -p "$WINEPREFIX"
(exec </dev/null >/dev/null 2>&1; wineserver -p; wine wineboot)
wine 'C:\windows\system32\reg.exe' add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
  >/dev/null 2>&1

wine "$exe" --device virtual </dev/null >/dev/null 2>"$work/levrix.log" &
id=
for _ in $(seq 150); do
  id=$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "LEVRIX": .*/\1/p' | head -n1)
  [ -n "$id" ] && break
  sleep 0.2
done
[ -n "$id" ] || { echo "no LEVRIX window" >&2; cat "$work/levrix.log" >&2; exit 1; }
sleep 1.5  # first paint
import -window "$id" "$out/main-window-windows.png"
echo "screenshot in $out/main-window-windows.png"
