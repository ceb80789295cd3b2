#!/bin/sh
# The keys of the Linux program reaching a Windows program, the path every
# Linux user's simulator takes: levrix --keys xtest types on the X display
# that Wine's windows are on, and the stand-in simulator under Wine writes the
# DirectInput codes it sees. They must be the codes levrix-replay computes
# for the same scenario (cursor keys 200 to 209 included).
#   linux_keys_into_wine.sh SESSION STANDIN LEVRIX LEVRIX_REPLAY WORKDIR
# Exits 77 (skipped) when the Linux programs are not built.
set -u
session=$1 standin=$2 levrix=$3 replay=$4 dir=$5
for p in "$levrix" "$replay"; do
    if [ ! -x "$p" ]; then
        echo "skipped: $p is not built (cmake --build --preset default)"
        exit 77
    fi
done
rm -rf "$dir"
mkdir -p "$dir/runtime"
chmod 700 "$dir/runtime"
DISPLAY=":$(cat "$(dirname "$session")/display")"
export DISPLAY
xset r off

# Buttons whose keys in the start profile include the cursor keys, after
# levrix's window has shown and the stand-in has the focus again.
{
    echo "at 3000"
    t=3000
    for button in 31 32 33 34 35 43; do
        echo "press $button"
        t=$((t + 150))
        echo "at $t"
        echo "release $button"
        t=$((t + 150))
        echo "at $t"
    done
} >"$dir/scenario.scn"
"$replay" "$dir/scenario.scn" >"$dir/replay.out" 2>"$dir/replay.err" || {
    cat "$dir/replay.err"
    exit 1
}
# XTest has no repeat: the X server drops a press of a key that is down.
awk '$2 == "down" && !held[$3] { held[$3] = 1; print $2, $3 }
     $2 == "up" { held[$3] = 0; print $2, $3 }' "$dir/replay.out" >"$dir/expected"
count=$(wc -l <"$dir/expected")
grep -q ' 20[0-9]$' "$dir/expected" || {
    echo "the scenario's keys have no cursor key:"
    cat "$dir/expected"
    exit 1
}

"$session" run "$standin" "Z:$dir/keys.log" "Z:$dir/ready" "$count" 40 \
    </dev/null >"$dir/standin.out" 2>&1 &
standin_pid=$!
for _ in $(seq 200); do
    [ -e "$dir/ready" ] && break
    sleep 0.1
done
[ -e "$dir/ready" ] || {
    echo "the stand-in simulator did not start:"
    cat "$dir/standin.out"
    exit 1
}

XDG_RUNTIME_DIR="$dir/runtime" "$levrix" --device "replay:$dir/scenario.scn" --keys xtest \
    --settings "$dir/settings.reg" </dev/null >"$dir/levrix.out" 2>"$dir/levrix.err" &
levrix_pid=$!
# levrix's window takes the focus when it shows (no window manager); the
# operator clicks into the simulator again.
for _ in $(seq 200); do
    xdotool search --name '^LEVRIX$' >/dev/null 2>&1 && break
    sleep 0.1
done
sleep 0.3
xdotool search --name '^Stand-in simulator$' windowfocus --sync >/dev/null 2>&1

wait "$standin_pid"
kill "$levrix_pid" 2>/dev/null
wait "$levrix_pid" 2>/dev/null

awk '{ print $1, $2 }' "$dir/keys.log" >"$dir/seen"
if ! cmp -s "$dir/expected" "$dir/seen"; then
    echo "the stand-in simulator saw other keys than levrix-replay computes"
    echo "(expected left, seen right):"
    paste "$dir/expected" "$dir/keys.log"
    echo "levrix said:"
    cat "$dir/levrix.err"
    exit 1
fi
echo "$count key messages, as computed:"
cat "$dir/keys.log"
