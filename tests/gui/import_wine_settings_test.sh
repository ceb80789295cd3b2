#!/bin/sh
# levrix --import-wine-settings as a person runs it: what it prints and its
# exit status, a settings file that gets the values, and a broken user.reg
# or a read-only settings file that leave everything as it was.
# Arguments: the levrix program, the fixture prefix, a scratch folder.
set -u
levrix=$1 fixture=$2 work=$3
rm -rf "$work" && mkdir -p "$work/broken" || exit 1
fail() { echo "FAIL: $*"; cat "$work/out" "$work/err"; exit 1; }
settings=$work/settings.reg

# The default prefix comes from WINEPREFIX; no display is needed.
env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$fixture" \
    "$levrix" --import-wine-settings --settings "$settings" >"$work/out" 2>"$work/err" ||
    fail "import of the fixture: exit $?"
grep -q '^Taken over: 2 profiles (Baureihe 101 Grün, E-Lok), the calibration and 39 values\.$' "$work/out" ||
    fail "summary"
grep -q '^- "E-Lok": "zaehler": not a string but dword$' "$work/out" || fail "skipped dword"
grep -q '^- "!Neu": the name is reserved for the settings$' "$work/out" || fail "skipped name"
grep -q '^\[SOFTWARE\\Levrix\\Baureihe 101 Grün\]$' "$settings" || fail "profile in the file"
grep -q '^"Sprache"="Español"$' "$settings" || fail "language in the file"

# Again into the same file: every value is the same, nothing is replaced.
"$levrix" --import-wine-settings "$fixture" --settings "$settings" >"$work/out" 2>"$work/err" ||
    fail "second import: exit $?"
grep -q 'replaced' "$work/out" && fail "a second import replaced values"
cp "$settings" "$work/before.reg"

printf 'WINE REGISTRY Version 2\n[Software\\\\Levrix] 1\n"Sprache"="english"\n"gas"="5\n' \
    >"$work/broken/user.reg"
"$levrix" --import-wine-settings="$work/broken" --settings "$settings" >"$work/out" 2>"$work/err"
[ $? -eq 1 ] || fail "broken user.reg: exit status"
grep -q "^levrix: nothing imported: $work/broken/user.reg, line 4: the value is cut short" \
    "$work/err" || fail "broken user.reg: message"
cmp -s "$settings" "$work/before.reg" || fail "broken user.reg changed the settings"

"$levrix" --import-wine-settings "$work/none" --settings "$settings" >"$work/out" 2>"$work/err"
[ $? -eq 1 ] || fail "no user.reg: exit status"
grep -q "^levrix: nothing imported: cannot open the file .*none/user.reg" "$work/err" ||
    fail "no user.reg: message"

# Every value left out: nothing imported, status 1, no file written.
mkdir -p "$work/leftout"
printf 'WINE REGISTRY Version 2\n[Software\\\\Levrix\\\\P] 1\n"gas"=dword:00000005\n' \
    >"$work/leftout/user.reg"
"$levrix" --import-wine-settings "$work/leftout" --settings "$work/leftout.reg" >"$work/out" 2>"$work/err"
[ $? -eq 1 ] || fail "every value left out: exit status"
grep -q "^levrix: nothing imported: every value of LEVRIX for Windows in .*leftout/user.reg was left out" \
    "$work/err" || fail "every value left out: message"
grep -q '^- "P": "gas": not a string but dword$' "$work/out" || fail "every value left out: list"
[ ! -e "$work/leftout.reg" ] || fail "every value left out: a settings file was written"

# user.reg as a Windows tool saves it: the encoding is named.
mkdir -p "$work/utf16"
printf '\377\376W\000I\000N\000E\000' >"$work/utf16/user.reg"
"$levrix" --import-wine-settings "$work/utf16" --settings "$work/utf16.reg" >"$work/out" 2>"$work/err"
[ $? -eq 1 ] || fail "UTF-16 user.reg: exit status"
grep -q "line 1: not a Wine registry file: it is UTF-16 little-endian text" "$work/err" ||
    fail "UTF-16 user.reg: message"

# A settings file that cannot be read is named as such.
printf '[SOFTWARE\\Levrix]\nno value\n' >"$work/garbage.reg"
"$levrix" --import-wine-settings "$fixture" --settings "$work/garbage.reg" >"$work/out" 2>"$work/err"
[ $? -eq 1 ] || fail "unreadable settings: exit status"
grep -q "^levrix: nothing imported: the settings file cannot be read: .*garbage.reg cannot be read, line 2" \
    "$work/err" || fail "unreadable settings: message"

# A read-only settings file is never changed.
printf '[SOFTWARE\\Levrix\\E-Lok]\n"gas"="1"\n' >"$work/readonly.reg"
chmod 0444 "$work/readonly.reg"
"$levrix" --import-wine-settings "$fixture" --settings "$work/readonly.reg" >"$work/out" 2>"$work/err"
[ $? -eq 1 ] || fail "read-only settings: exit status"
grep -q "^levrix: nothing imported: the settings file cannot be written: " "$work/err" ||
    fail "read-only settings: message"
grep -q '"gas"="1"' "$work/readonly.reg" || fail "read-only settings changed"
rm -rf "$work"
echo ok
