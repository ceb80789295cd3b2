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

# A read-only settings file is never changed.
printf '[SOFTWARE\\Levrix\\E-Lok]\n"gas"="1"\n' >"$work/readonly.reg"
chmod 0444 "$work/readonly.reg"
"$levrix" --import-wine-settings "$fixture" --settings "$work/readonly.reg" >"$work/out" 2>"$work/err"
[ $? -eq 1 ] || fail "read-only settings: exit status"
grep -q "^levrix: nothing imported: the settings file cannot be written: " "$work/err" ||
    fail "read-only settings: message"
grep -q '"gas"="1"' "$work/readonly.reg" || fail "read-only settings changed"
echo ok
