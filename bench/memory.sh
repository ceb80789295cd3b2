#!/usr/bin/env bash
# Where LEVRIX's resident memory goes, beside the bare Qt window of
# bench/run.sh: each program is started on a private Xvfb (levrix with the
# virtual controller and a fresh settings file), left to settle, and its
# /proc/PID/smaps is summed per mapped file (anonymous memory, the heap and
# the stacks under their own names). Run by hand; builds the release preset
# unless BENCH_NO_BUILD is set.
#
# Environment: BENCH_SETTLE_SECONDS [5], BENCH_TOP [25] (lines per program),
# BENCH_LEVRIX_ARGS [--device virtual] (the levrix options besides --keys
# and --settings), BENCH_LEVRIX [build/release/gui/qt/levrix].
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

settle=${BENCH_SETTLE_SECONDS:-5}
top=${BENCH_TOP:-25}
read -r -a levrix_args <<<"${BENCH_LEVRIX_ARGS:---device virtual}"

if [ -z "${BENCH_NO_BUILD:-}" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target levrix levrix_bench_baseline >/dev/null
fi
levrix=${BENCH_LEVRIX:-build/release/gui/qt/levrix}
baseline=build/release/bench/levrix_bench_baseline

work=$(mktemp -d)
cleanup() {
  # shellcheck disable=SC2046 # one argument per job
  kill $(jobs -p) 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY
unset WAYLAND_DISPLAY QT_QPA_PLATFORM LEVRIX_BENCH_FIRST_PAINT
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"

# breakdown PID: "KB NAME" per mapped file (code, data and read-only parts
# together), largest first.
breakdown() {
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / { name = ($6 == "") ? "[anonymous]" : $6; next }
    /^Rss:/ { rss[name] += $2 }
    END { for (n in rss) if (rss[n] > 0) print rss[n], n }
  ' "/proc/$1/smaps" | sort -rn
}

# measure NAME COMMAND...
measure() {
  local name=$1
  shift
  "$@" >/dev/null 2>"$work/$name.log" &
  local pid=$!
  sleep "$settle"
  breakdown "$pid" >"$work/$name.txt"
  echo
  echo "$name: $(awk '/^VmRSS/ { printf "VmRSS %.1f MB", $2 / 1024 }' "/proc/$pid/status"), $(
    awk '/^(Rss|Anonymous|Private_Dirty):/ { printf "%s %.1f MB  ", $1, $2 / 1024 }' \
      "/proc/$pid/smaps_rollup")"
  head -n "$top" "$work/$name.txt" | awk '{ printf "  %8.1f kB  %s\n", $1, $2 }'
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
mkdir -p "$work/settings"
measure levrix "$levrix" "${levrix_args[@]}" --keys print --settings "$work/settings/settings.reg"
measure baseline "$baseline"

# What levrix maps that the bare window does not, and by how much each
# common mapping differs.
echo
echo "levrix minus baseline, per mapping (kB; only differences of 64 kB or more):"
awk 'NR == FNR { b[$2] = $1; next } { d = $1 - b[$2]; if (d >= 64 || d <= -64) print d, $2; delete b[$2] }
     END { for (n in b) if (b[n] >= 64) print -b[n], n }' \
  "$work/baseline.txt" "$work/levrix.txt" | sort -rn | awk '{ printf "  %+8.1f kB  %s\n", $1, $2 }'
