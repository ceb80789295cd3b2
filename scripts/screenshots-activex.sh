#!/usr/bin/env bash
# Makes the screenshot of the ActiveX control on a designer's form again:
# Notchbox.dll registered in a fresh private Wine prefix, and the test
# program com_designer_form placing it in design mode (in place, and drawn
# through IViewObject2), on a private Xvfb with no window manager. Needs wine,
# Xvfb, xwininfo and ImageMagick's `import` (Debian wine64 wine, xvfb,
# x11-utils, imagemagick). Writes docs/screenshots/activex-designer-form.png.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows >/dev/null
cmake --build --preset windows --target notchbox_com com_designer_form >/dev/null
dll=$PWD/build/windows/notchbox/com/Notchbox.dll
exe=build/windows/tests/notchbox/com/com_designer_form.exe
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

mkdir -p "$WINEPREFIX"
(exec </dev/null >/dev/null 2>&1; wineserver -p; wine wineboot)
wine 'C:\windows\system32\reg.exe' add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
  >/dev/null 2>&1
wine regsvr32 /s "$dll" </dev/null >/dev/null 2>&1

wine "$exe" 20 </dev/null >/dev/null 2>"$work/form.log" &
id=
for _ in $(seq 150); do
  id=$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Form1": .*/\1/p' | head -n1)
  [ -n "$id" ] && break
  sleep 0.2
done
[ -n "$id" ] || { echo "no Form1 window" >&2; cat "$work/form.log" >&2; exit 1; }
sleep 1.5  # first paint
import -window "$id" "$out/activex-designer-form.png"
echo "screenshot in $out/activex-designer-form.png"
