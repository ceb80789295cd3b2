#!/usr/bin/env bash
# LEVRIX's performance benchmarks, run by hand (not part of ./test): idle
# cost, start-up to the first paint, key-pulse timing and replay speed, each
# against a baseline measured in the same go. Builds the release preset and
# starts a private Xvfb. Needs Xvfb (Debian xvfb); taskset (util-linux) for
# the busy-core pulse run.
#
# Environment (defaults in brackets):
#   BENCH_IDLE_SECONDS [60]   measuring window of an idle run
#   BENCH_SETTLE_SECONDS [5]  wait after the start before measuring
#   BENCH_RUNS [3]            idle runs of each program
#   BENCH_STARTUP_RUNS [11]   start-up runs of each program and device
#   BENCH_REPLAY_RUNS [3]     runs of the one-hour scenario
#   BENCH_LEVRIX [build/release/gui/qt/levrix]  the program measured (a copy of
#                             an earlier build, for a before-and-after)
#   BENCH_PARTS [idle startup pulses replay]  the parts to run (a quick look
#                             at one figure: BENCH_PARTS=pulses)
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

idle_seconds=${BENCH_IDLE_SECONDS:-60}
settle_seconds=${BENCH_SETTLE_SECONDS:-5}
runs=${BENCH_RUNS:-3}
startup_runs=${BENCH_STARTUP_RUNS:-11}
replay_runs=${BENCH_REPLAY_RUNS:-3}
parts=" ${BENCH_PARTS:-idle startup pulses replay} "
want() { [[ $parts == *" $1 "* ]]; }

echo "building the release preset..."
cmake --preset release >/dev/null
cmake --build --preset release --target levrix levrix-replay levrix_bench_baseline \
  levrix_bench_pulse_receiver >/dev/null
levrix=${BENCH_LEVRIX:-build/release/gui/qt/levrix}
replay=build/release/replay/levrix-replay
baseline=build/release/bench/levrix_bench_baseline
receiver=build/release/bench/levrix_bench_pulse_receiver

work=$(mktemp -d)
busy_pid=""
cleanup() {
  if [ -n "$busy_pid" ]; then kill "$busy_pid" 2>/dev/null || true; fi
  # shellcheck disable=SC2046 # one argument per job
  kill $(jobs -p) 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private display; held keys must not auto-repeat.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -ardelay 30000 -arinterval 1000 \
  >/dev/null 2>&1 &
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY
unset WAYLAND_DISPLAY QT_QPA_PLATFORM LEVRIX_BENCH_FIRST_PAINT
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"

# --- helpers -----------------------------------------------------------------

# A settings file no run has used.
fresh=0
fresh_settings() {
  fresh=$((fresh + 1))
  mkdir -p "$work/settings/$fresh"
  echo "$work/settings/$fresh/settings.reg"
}

calc() { awk "BEGIN { printf \"%.${2:-2}f\", ($1) }"; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# holds A B: "holds" when A <= B, else "misses".
holds() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? "holds" : "misses" }'; }

cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# thread_switches PID: "TID voluntary_ctxt_switches" for every thread now.
thread_switches() {
  local t
  for t in /proc/"$1"/task/*; do
    awk -v tid="${t##*/}" '/^voluntary_ctxt_switches/ { print tid, $2 }' "$t/status" 2>/dev/null || true
  done
}
# wakeups_between BEFORE AFTER: the voluntary context switches of the threads
# alive at the end since the first list (a thread born meanwhile counts in
# full). Summing the totals instead undercounts, even below zero: Qt's pooled
# threads end after 30 s idle and take their counts with them.
wakeups_between() {
  awk 'NR == FNR { before[$1] = $2; next } { s += $2 - (($1 in before) ? before[$1] : 0) } END { print s + 0 }' "$1" "$2"
}
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
clk_tck=$(getconf CLK_TCK)

stop() {
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# idle_run NAME COMMAND...: appends "NAME cpu% wakeups/s rss_MB" to idle.txt.
idle_run() {
  local name=$1
  shift
  "$@" >/dev/null 2>"$work/idle.log" &
  local pid=$!
  sleep "$settle_seconds"
  local t0 c0 t1 c1 rss
  t0=$EPOCHREALTIME c0=$(cpu_ticks "$pid")
  thread_switches "$pid" >"$work/switches0"
  sleep "$idle_seconds"
  t1=$EPOCHREALTIME c1=$(cpu_ticks "$pid") rss=$(rss_kb "$pid")
  thread_switches "$pid" >"$work/switches1"
  local woken
  woken=$(wakeups_between "$work/switches0" "$work/switches1")
  stop "$pid"
  local cpu wps mb
  cpu=$(calc "($c1 - $c0) / $clk_tck / ($t1 - $t0) * 100" 3)
  wps=$(calc "$woken / ($t1 - $t0)" 1)
  mb=$(calc "$rss / 1024" 1)
  printf '  %-9s cpu %6s %%  wakeups %6s /s  rss %6s MB\n' "$name" "$cpu" "$wps" "$mb"
  echo "$name $cpu $wps $mb" >>"$work/idle.txt"
}

# cpu_ms PID: the CPU time all threads of PID have used so far, in ms (from
# schedstat, in nanoseconds).
cpu_ms() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.1f", s / 1e6 }'
}

# startup_run NAME COMMAND...: appends "NAME ms cpu_ms" to startup.txt: the
# wall time to the first paint, and the CPU time used by then (read when the
# first paint is seen, up to 10 ms later: a little high). The CPU time moves
# far less with the load than the wall time.
startup_run() {
  local name=$1
  shift
  : >"$work/start.log"
  LEVRIX_BENCH_FIRST_PAINT=1 bash -c 'printf "%s\n" "$EPOCHREALTIME" >"$0"; exec "$@"' \
    "$work/t0" "$@" >/dev/null 2>"$work/start.log" &
  local pid=$! t1="" cpu=""
  for _ in $(seq 1000); do
    t1=$(sed -n 's/.*first paint at \([0-9.]*\).*/\1/p' "$work/start.log")
    if [ -n "$t1" ]; then
      cpu=$(cpu_ms "$pid")
      break
    fi
    sleep 0.01
  done
  stop "$pid"
  if [ -z "$t1" ]; then
    echo "  $name: no first paint in 10 s" >&2
    return
  fi
  echo "$name $(calc "($t1 - $(cat "$work/t0")) * 1000" 1) $cpu" >>"$work/startup.txt"
}

# pulse_stats: reads "T down K" / "T up K" lines; prints "n median p99 min max"
# for press-to-release (any key) and start-to-start (consecutive presses of
# one key less than a second apart, i.e. within one run of pulses).
pulse_stats() {
  awk '
    $2 == "down" { if (($3 in last) && $1 - last[$3] < 1000) print "s", $1 - last[$3]
                   last[$3] = $1; down[$3] = $1 }
    $2 == "up" && ($3 in down) { print "p", $1 - down[$3]; delete down[$3] }
  ' | sort -k1,1 -k2,2g | awk '
    { v[$1, ++n[$1]] = $2 }
    END {
      split("p s", kinds, " ")
      for (k = 1; k <= 2; k++) {
        c = kinds[k]; m = n[c]
        if (m == 0) { print c, 0, "-", "-", "-", "-"; continue }
        med = (m % 2) ? v[c, (m + 1) / 2] : (v[c, m / 2] + v[c, m / 2 + 1]) / 2
        r = int(0.99 * m); if (r < 0.99 * m) r++
        print c, m, med, v[c, r], v[c, 1], v[c, m]
      }
    }'
}

print_pulse_stats() {
  local label=$1 file=$2
  pulse_stats <"$file" | while read -r kind n med p99 min max; do
    case $kind in
      p) what="press-to-release" ;;
      s) what="start-to-start  " ;;
    esac
    printf '  %-22s %s: n %3s  median %5s ms  p99 %5s ms  min %5s  max %5s\n' \
      "$label" "$what" "$n" "$med" "$p99" "$min" "$max"
  done
}

echo
echo "machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n1)"
echo "kernel $(uname -r), Qt $(pkg-config --modversion Qt6Core 2>/dev/null || echo '?')"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"

# --- idle --------------------------------------------------------------------

if want idle; then
echo
echo "Idle: ${idle_seconds} s after ${settle_seconds} s of settling, ${runs} runs each, alternating"
: >"$work/idle.txt"
for _ in $(seq "$runs"); do
  idle_run levrix "$levrix" --device virtual --keys print --settings "$(fresh_settings)"
  idle_run baseline "$baseline"
done
for what in 2:cpu 3:wakeups 4:rss; do
  col=${what%%:*}
  eval "idle_${what#*:}_levrix=$(awk -v c="$col" '$1 == "levrix" { print $c }' "$work/idle.txt" | median)"
  eval "idle_${what#*:}_baseline=$(awk -v c="$col" '$1 == "baseline" { print $c }' "$work/idle.txt" | median)"
done
# shellcheck disable=SC2154 # set by eval above
{
  printf '  median    levrix cpu %s %%, wakeups %s /s, rss %s MB\n' \
    "$idle_cpu_levrix" "$idle_wakeups_levrix" "$idle_rss_levrix"
  printf '  median    baseline cpu %s %%, wakeups %s /s, rss %s MB\n' \
    "$idle_cpu_baseline" "$idle_wakeups_baseline" "$idle_rss_baseline"
  cpu_ratio=$(calc "$idle_cpu_levrix / $idle_cpu_baseline")
  wakeup_ratio=$(calc "$idle_wakeups_levrix / $idle_wakeups_baseline")
  rss_ratio=$(calc "$idle_rss_levrix / $idle_rss_baseline")
  printf '  ratio     cpu %sx, wakeups %sx, rss %sx\n' "$cpu_ratio" "$wakeup_ratio" "$rss_ratio"
}
fi

# --- start-up ----------------------------------------------------------------

if want startup; then
echo
echo "Start-up: exec to first paint, ${startup_runs} runs each, alternating"
: >"$work/startup.txt"
for _ in $(seq "$startup_runs"); do
  startup_run baseline "$baseline"
  startup_run levrix-hid "$levrix" --device hid --keys print --settings "$(fresh_settings)"
  startup_run baseline "$baseline"
  startup_run levrix-virtual "$levrix" --device virtual --keys print --settings "$(fresh_settings)"
done
for name in baseline levrix-hid levrix-virtual; do
  m=$(awk -v n="$name" '$1 == n { print $2 }' "$work/startup.txt" | median)
  all=$(awk -v n="$name" '$1 == n { printf "%s ", $2 }' "$work/startup.txt")
  c=$(awk -v n="$name" '$1 == n { print $3 }' "$work/startup.txt" | median)
  eval "startup_${name//-/_}=$m"
  eval "startup_cpu_${name//-/_}=$c"
  printf '  %-15s median %6s ms   (%s)  cpu median %s ms\n' "$name" "$m" "$all" "$c"
done
# shellcheck disable=SC2154 # set by eval above
{
  startup_hid_ratio=$(calc "$startup_levrix_hid / $startup_baseline")
  startup_virtual_ratio=$(calc "$startup_levrix_virtual / $startup_baseline")
  printf '  ratio     hid %sx, virtual %sx\n' "$startup_hid_ratio" "$startup_virtual_ratio"
  printf '  cpu ratio hid %sx, virtual %sx\n' "$(calc "$startup_cpu_levrix_hid / $startup_cpu_baseline")" \
    "$(calc "$startup_cpu_levrix_virtual / $startup_cpu_baseline")"
}
fi

# --- pulse timing ------------------------------------------------------------

if want pulses; then
# The train brake lever moved far and then part of the way back: about 200
# pulses of 50 ms.
printf 'at 2500\nlever autobrake 200\nat 11000\nlever autobrake 120\nat 16000\n' \
  >"$work/pulses.scn"
"$replay" "$work/pulses.scn" | grep -E '^[0-9]+ (down|up) ' >"$work/pulses.virtual" || true
events=$(wc -l <"$work/pulses.virtual")

# pulse_run LABEL: levrix plays the scenario through XTest, the receiver
# records what the server delivers.
pulse_run() {
  local label=$1
  "$levrix" --device "replay:$work/pulses.scn" --keys xtest --settings "$(fresh_settings)" \
    >/dev/null 2>"$work/pulse-levrix.log" &
  local pid=$!
  "$receiver" LEVRIX "$events" 3000 30000 >"$work/pulses.$label" 2>"$work/pulse-receiver.log" ||
    cat "$work/pulse-receiver.log" >&2
  stop "$pid"
  local got
  got=$(wc -l <"$work/pulses.$label")
  [ "$got" -eq "$events" ] || echo "  $label: $got of $events key events arrived" >&2
  print_pulse_stats "$label" "$work/pulses.$label"
}

echo
echo "Pulse timing: --keys xtest, $((events / 2)) presses, X server timestamps"
print_pulse_stats "levrix-replay (virtual)" "$work/pulses.virtual"
pulse_run idle
if [ "$(nproc)" -ge 2 ] && command -v taskset >/dev/null; then
  taskset -c "$(($(nproc) - 1))" sh -c 'while :; do :; done' &
  busy_pid=$!
  pulse_run busy-core
  kill "$busy_pid"
  wait "$busy_pid" 2>/dev/null || true
  busy_pid=""
else
  echo "  busy-core run skipped: needs 2 cores and taskset"
fi
fi

# --- replay speed ------------------------------------------------------------

if want replay; then
# One hour: the throttle and the train brake move every 3 s.
awk 'BEGIN {
  split("60 140 100 200 20 160", v, " ")
  for (t = 2000; t < 3600000; t += 3000) {
    i++
    printf "at %d\nlever %s %s\n", t, (i % 2) ? "throttle" : "autobrake", v[i % 6 + 1]
  }
  print "at 3600000"
}' >"$work/hour.scn"
echo
echo "Replay speed: levrix-replay, one-hour scenario ($(grep -c '^lever' "$work/hour.scn") lever moves), ${replay_runs} runs"
: >"$work/replay.txt"
for _ in $(seq "$replay_runs"); do
  t0=$EPOCHREALTIME
  lines=$("$replay" "$work/hour.scn" | wc -l)
  t1=$EPOCHREALTIME
  calc "$t1 - $t0" 3 >>"$work/replay.txt"
  echo >>"$work/replay.txt"
done
replay_wall=$(median <"$work/replay.txt")
printf '  wall %s s (runs: %s), %s trace lines; virtual time per wall-clock time %sx\n' \
  "$replay_wall" "$(tr '\n' ' ' <"$work/replay.txt")" "$lines" "$(calc "3600 / $replay_wall" 0)"
fi

# --- targets -----------------------------------------------------------------

echo
echo "Targets"
# shellcheck disable=SC2154
if want idle; then
  printf '  idle cpu <= 1.1x baseline:          %sx  %s\n' "$cpu_ratio" "$(holds "$cpu_ratio" 1.1)"
  printf '  idle wakeups <= 20 /s:              %s /s  %s\n' "$idle_wakeups_levrix" \
    "$(holds "$idle_wakeups_levrix" 20)"
  printf '  rss <= 1.15x baseline:              %sx  %s\n' "$rss_ratio" "$(holds "$rss_ratio" 1.15)"
fi
# shellcheck disable=SC2154
if want startup; then
  printf '  first paint <= 1.5x baseline:       hid %sx  %s, virtual %sx  %s\n' \
    "$startup_hid_ratio" "$(holds "$startup_hid_ratio" 1.5)" \
    "$startup_virtual_ratio" "$(holds "$startup_virtual_ratio" 1.5)"
fi
for label in idle busy-core; do
  [ -f "$work/pulses.$label" ] || continue
  read -r _ _ med p99 min _ < <(pulse_stats <"$work/pulses.$label" | grep '^p ')
  case $label in
    idle) p99_limit=53 ;;
    *) p99_limit=56 ;;
  esac
  printf '  pulse median within 1 ms of 50 (%s): %s ms  %s\n' "$label" "$med" \
    "$(holds "$(calc "($med - 50) < 0 ? 50 - $med : $med - 50" 1)" 1)"
  printf '  pulse p99 <= %s ms (%s):             %s ms  %s\n' "$p99_limit" "$label" "$p99" \
    "$(holds "$p99" "$p99_limit")"
  printf '  every pulse >= 48 ms (%s):           shortest %s ms  %s\n' "$label" "$min" \
    "$(holds 48 "$min")"
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
