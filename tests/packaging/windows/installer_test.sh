#!/bin/sh
# The Windows installer under Wine: a silent install (/S) puts LEVRIX.exe, the
# uninstaller, a Start-menu entry and an Apps & features entry in place for
# this user, the installed program runs, and the silent uninstaller removes
# all of that again but keeps the operator's settings (HKCU\SOFTWARE\Levrix).
#   installer_test.sh SETUP.exe VERSION
# Runs in the test session's prefix (WINEPREFIX, WINEDEBUG from ctest).
set -eu
setup=$1
version=$2
: "${WINEPREFIX:?the test session's prefix}"

reg() { wine 'C:\windows\system32\reg.exe' "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
# Waits up to 30 s for a condition (the uninstaller runs on from a copy of
# itself after the started process has ended).
wait_for() {
  i=0
  while ! "$@"; do
    i=$((i + 1))
    [ $i -le 300 ] || return 1
    sleep 0.1
  done
}

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\LEVRIX'
local_app_data=$(wine cmd /c 'echo %LOCALAPPDATA%' </dev/null | tr -d '\r')
app_data=$(wine cmd /c 'echo %APPDATA%' </dev/null | tr -d '\r')
dir=$(winepath -u "$local_app_data\\Programs\\LEVRIX")
dir=${dir%/}
link=$(winepath -u "$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\LEVRIX.lnk")

# A start from a clean state: nothing of an earlier run.
[ ! -e "$dir" ] || fail "$dir exists before the install"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Programs by their Windows paths: wine runs a Unix path only when it is
# marked executable. Their output goes to a file: a helper process Wine starts
# for them (the desktop process) would keep ctest's pipe open.
wine "$(winepath -w "$setup")" /S </dev/null >"$log" 2>&1 || fail "the installer failed ($?): $(cat "$log")"
[ -f "$dir/LEVRIX.exe" ] || fail "no $dir/LEVRIX.exe"
[ -f "$dir/Uninstall.exe" ] || fail "no $dir/Uninstall.exe"
[ -f "$link" ] || fail "no Start-menu entry $link"
reg query "$uninstall_key" /v DisplayVersion </dev/null | grep -q "$version" ||
  fail "no uninstall entry of version $version"
reg query "$uninstall_key" /v UninstallString </dev/null | grep -qi 'Programs\\LEVRIX\\Uninstall.exe' ||
  fail "the uninstall entry does not name the uninstaller"

# The program starts from its installed place.
out=$(wine "$local_app_data\\Programs\\LEVRIX\\LEVRIX.exe" --version </dev/null) || fail "LEVRIX.exe --version failed ($?)"
case $out in
  "LEVRIX $version"*) ;;
  *) fail "LEVRIX.exe --version said: $out" ;;
esac

# The operator's settings, which the uninstaller must keep.
reg add 'HKCU\SOFTWARE\Levrix' /v Sprache /t REG_SZ /d english /f </dev/null >/dev/null

wine "$local_app_data\\Programs\\LEVRIX\\Uninstall.exe" /S </dev/null >"$log" 2>&1 ||
  fail "the uninstaller failed ($?): $(cat "$log")"
gone() { [ ! -e "$dir" ] && [ ! -e "$link" ]; }
wait_for gone || fail "left behind: $(ls -A "$dir" 2>/dev/null) $(ls "$link" 2>/dev/null)"
if reg query "$uninstall_key" </dev/null >/dev/null 2>&1; then
  fail "the uninstall entry is still there"
fi
reg query 'HKCU\SOFTWARE\Levrix' /v Sprache </dev/null | grep -q english ||
  fail "the settings were not kept"
reg delete 'HKCU\SOFTWARE\Levrix' /v Sprache /f </dev/null >/dev/null
echo "installed, ran, uninstalled; settings kept"
