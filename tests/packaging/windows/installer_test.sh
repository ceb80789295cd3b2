#!/bin/sh
# The Windows installer under Wine: a silent install (/S) puts LEVRIX.exe, the
# control Notchbox.dll registered for this user, the uninstaller, a
# Start-menu entry and an Apps & features entry in place, the installed
# program runs, and the silent uninstaller removes all of that again but
# keeps the operator's settings (HKCU\SOFTWARE\Levrix).
#   installer_test.sh SETUP.exe VERSION NOTCHBOX.dll
# NOTCHBOX.dll is the control the build ships, which the installed one must be.
# Runs in the test session's prefix (WINEPREFIX, WINEDEBUG from ctest).
set -eu
setup=$1
version=$2
control=$3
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

# The control's per-user keys, by the GUIDs of notchbox/com/notchbox.idl
# (class Motrix, type library, _Motrix, __Motrix). Wine 8's HKEY_CLASSES_ROOT
# does not show HKCU\Software\Classes, so they are looked at there.
classes='HKCU\Software\Classes'
clsid='{2152582A-C1D4-4B70-AC83-7EF95F34A1E7}'
control_keys="Notchbox.Motrix Notchbox.Motrix.1 CLSID\\$clsid
TypeLib\\{14274AC5-6766-4860-B3EC-AE608559408E}
Interface\\{DBF5D14C-33E1-4636-A0BD-81A98BE75EE4}
Interface\\{F2D105CC-52FE-473F-862D-3E52C614D6C9}"
# Prints the control's keys that exist.
control_keys_present() {
  for key in $control_keys; do
    if reg query "$classes\\$key" </dev/null >/dev/null 2>&1; then
      echo "$key"
    fi
  done
}

# A start from a clean state: nothing of an earlier run.
[ ! -e "$dir" ] || fail "$dir exists before the install"
[ -z "$(control_keys_present)" ] || fail "control keys before the install: $(control_keys_present | tr "\n" " ")"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Programs by their Windows paths: wine runs a Unix path only when it is
# marked executable. Their output goes to a file: a helper process Wine starts
# for them (the desktop process) would keep ctest's pipe open.
wine "$(winepath -w "$setup")" /S </dev/null >"$log" 2>&1 || fail "the installer failed ($?): $(cat "$log")"
[ -f "$dir/LEVRIX.exe" ] || fail "no $dir/LEVRIX.exe"
[ -f "$dir/Uninstall.exe" ] || fail "no $dir/Uninstall.exe"
cmp -s "$control" "$dir/Notchbox.dll" || fail "$dir/Notchbox.dll is not the shipped $control"
[ -f "$link" ] || fail "no Start-menu entry $link"
reg query "$uninstall_key" /v DisplayVersion </dev/null | grep -q "$version" ||
  fail "no uninstall entry of version $version"
reg query "$uninstall_key" /v UninstallString </dev/null | grep -qi 'Programs\\LEVRIX\\Uninstall.exe' ||
  fail "the uninstall entry does not name the uninstaller"

# The control is registered for this user, on its installed file.
missing=$(for key in $control_keys; do
  reg query "$classes\\$key" </dev/null >/dev/null 2>&1 || echo "$key"
done)
[ -z "$missing" ] || fail "control keys missing after the install: $missing"
reg query "$classes\\Notchbox.Motrix\\CLSID" /ve </dev/null | grep -qF "$clsid" ||
  fail "Notchbox.Motrix does not name the class $clsid"
reg query "$classes\\CLSID\\$clsid\\InprocServer32" /ve </dev/null |
  grep -qi 'Programs\\LEVRIX\\Notchbox.dll' ||
  fail "the class is not registered on the installed Notchbox.dll"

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
[ -z "$(control_keys_present)" ] || fail "control keys left behind: $(control_keys_present | tr "\n" " ")"
reg query 'HKCU\SOFTWARE\Levrix' /v Sprache </dev/null | grep -q english ||
  fail "the settings were not kept"
reg delete 'HKCU\SOFTWARE\Levrix' /v Sprache /f </dev/null >/dev/null
echo "installed, control registered, ran, uninstalled, control unregistered; settings kept"
