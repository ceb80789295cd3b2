#!/bin/sh
# levrix natively on a Wayland desktop (Qt's Wayland platform, no DISPLAY) in
# a private headless weston: the window is painted, the key output says what
# it can reach, a second start ends at once, SIGTERM ends it with every key
# released. With Xwayland installed, also the desktop where XTest is the only
# key output that works: levrix must say that native Wayland windows get no
# keys. Where /dev/uinput can be written, auto would type into this machine's
# session, so keys are printed and the fallbacks are not checked.
# Arguments: the levrix program, a scratch folder. Exit 77: skipped.
set -u
levrix=$1 work=$2
skip() {
    echo "SKIP: $*"
    exit 77
}
command -v weston >/dev/null || skip "weston is not installed (Debian package weston)"

rm -rf "$work" && mkdir -p "$work/runtime" "$work/config" || exit 1
chmod 0700 "$work/runtime" || exit 1
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
unset DISPLAY QT_QPA_PLATFORM
socket=levrix-test

weston_pid= levrix_pid=
cleanup() {
    for p in $levrix_pid $weston_pid; do
        kill "$p" 2>/dev/null && ! ended "$p" && kill -KILL "$p"
    done
    wait
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    for f in "$work"/*.err "$work/weston.log"; do
        [ -f "$f" ] && echo "== $f" && cat "$f"
    done
    exit 1
}

# until FILE PATTERN [PID]: waits, at most 30 s, for a line of FILE that
# matches; fails at once when PID has ended.
until_line() {
    i=0
    while ! grep -q -- "$2" "$1" 2>/dev/null; do
        if [ -n "${3:-}" ] && ! kill -0 "$3" 2>/dev/null; then
            return 1
        fi
        i=$((i + 1))
        [ $i -le 600 ] || return 1
        sleep 0.05
    done
}

# ended PID: waits, at most 20 s, for PID to end; its exit status in $status.
ended() {
    i=0
    while kill -0 "$1" 2>/dev/null; do
        i=$((i + 1))
        [ $i -le 400 ] || return 1
        sleep 0.05
    done
    wait "$1"
    status=$?
}

xwayland=
command -v Xwayland >/dev/null && xwayland=--xwayland
weston --backend=headless-backend.so --socket=$socket --idle-time=0 --no-config \
    --log="$work/weston.log" $xwayland >/dev/null 2>&1 &
weston_pid=$!
i=0
while [ ! -S "$XDG_RUNTIME_DIR/$socket" ]; do
    kill -0 $weston_pid 2>/dev/null || fail "weston ended"
    i=$((i + 1))
    [ $i -le 600 ] || fail "weston made no socket"
    sleep 0.05
done
export WAYLAND_DISPLAY=$socket

keys=auto
[ -w /dev/uinput ] && keys=print
# A lever far from its notch: a long run of key pulses, one held at any time.
printf 'at 500\nlever autobrake 200\n' >"$work/pulses.scn"
start() {
    QT_QPA_PLATFORM=wayland LEVRIX_BENCH_FIRST_PAINT=1 "$levrix" --keys "$keys" \
        --device "replay:$1" --settings "$work/settings.reg" >"$work/$2.out" 2>"$work/$2.err" &
    levrix_pid=$!
}

start "$work/pulses.scn" native
if ! until_line "$work/native.err" 'first paint at' $levrix_pid; then
    grep -q 'Could not find the Qt platform plugin "wayland"' "$work/native.err" &&
        skip "Qt's Wayland platform plugin is not installed (Debian package qt6-wayland)"
    fail "no first paint on Wayland"
fi
if [ $keys = auto ]; then
    # Nothing reaches Wayland windows without uinput, and without DISPLAY there
    # is no XTest either: keys are printed, with both reasons.
    grep -q '^levrix: keys: print$' "$work/native.err" || fail "auto without uinput: not print"
    grep -q '^levrix: no key output works, keys are printed: cannot open /dev/uinput: .*cannot send keys through X: no display (DISPLAY is not set)' \
        "$work/native.err" || fail "auto without uinput: the reasons"
fi
until_line "$work/native.out" ' down 40$' $levrix_pid || fail "no key pulse"

# One LEVRIX per user, on Wayland as on X11.
QT_QPA_PLATFORM=wayland "$levrix" --keys print --device virtual --settings "$work/settings.reg" \
    >"$work/second.out" 2>"$work/second.err" &
second=$!
ended $second || fail "the second start did not end"
[ $status -eq 0 ] || fail "the second start: exit $status"
grep -q '^levrix: already running' "$work/second.err" || fail "the second start: message"
kill -0 $levrix_pid 2>/dev/null || fail "the first one ended"

# In the middle of the pulses: every key pressed is released.
kill -TERM $levrix_pid
ended $levrix_pid || fail "SIGTERM did not end levrix"
[ $status -eq 0 ] || fail "SIGTERM: exit $status"
grep -q '^levrix: signal 15: closing$' "$work/native.err" || fail "SIGTERM: not logged"
# (A key let go twice is harmless; one never let go is held in the simulator.)
awk '$2 == "down" { held[$3] = 1 } $2 == "up" { held[$3] = 0 }
     END { for (k in held) if (held[k]) exit 1 }' "$work/native.out" ||
    fail "keys left pressed: $(tail -3 "$work/native.out")"

if [ -z "$xwayland" ]; then
    echo "ok; XTest on Xwayland not checked: Xwayland is not installed (Debian package xwayland)"
    exit 0
elif [ $keys != auto ]; then
    echo "ok; the key output's fallbacks not checked: /dev/uinput can be written"
    exit 0
fi
# The window stays native; XTest through Xwayland is the only key output.
x=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log")
[ -n "$x" ] || fail "weston started no Xwayland"
printf 'at 100\n' >"$work/quiet.scn"
DISPLAY=$x start "$work/quiet.scn" xwayland
until_line "$work/xwayland.err" 'first paint at' $levrix_pid || fail "Xwayland: no first paint"
grep -q '^levrix: keys: xtest$' "$work/xwayland.err" || fail "Xwayland: not xtest"
grep -q '^levrix: keys through XTest reach X11 and Wine windows only on this Wayland desktop$' \
    "$work/xwayland.err" || fail "Xwayland: what XTest reaches"
grep -q '^levrix: for keys in every window allow access to /dev/uinput (README, "Linux permissions"): cannot open /dev/uinput' \
    "$work/xwayland.err" || fail "Xwayland: what to do"
kill -TERM $levrix_pid
ended $levrix_pid || fail "Xwayland: SIGTERM did not end levrix"
[ $status -eq 0 ] || fail "Xwayland: SIGTERM: exit $status"
echo ok
