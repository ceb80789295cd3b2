#!/bin/sh
# levrix-replay quotes the names it was given escaped: a byte of 0x80 to
# 0xFF that is not part of UTF-8 (0x9B is CSI to a terminal that reads 8-bit
# controls) reaches the terminal as \xNN, never raw.
# Usage: raw_bytes_are_escaped.sh LEVRIX-REPLAY
set -u
replay=$1
failed=0

# check EXPECTED-STDERR-LINE ARGUMENT...: exit status 2, and the first line
# of standard error exactly as expected.
check() {
    expected=$1
    shift
    err=$("$replay" "$@" 2>&1 >/dev/null)
    rc=$?
    first=$(printf '%s\n' "$err" | head -n 1)
    if [ "$rc" -ne 2 ] || [ "$first" != "$expected" ]; then
        echo "levrix-replay: status $rc, standard error:" >&2
        printf '%s\n' "$err" | od -c | head -n 5 >&2
        echo "expected: $expected" >&2
        failed=1
    fi
}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
check 'levrix-replay: cannot open \x9B31mraw' "$(printf '\23331mraw')"
check 'levrix-replay: unexpected argument "\xFF\xFE.exe"' x.scn "$(printf '\377\376.exe')"
check 'levrix-replay: cannot open caf\xE9 \xC2\x9B' "$(printf 'caf\351 \302\233')"
exit $failed
