#!/usr/bin/env bash
# What a user waits for at the start, measured in a private Xvfb server: from the start of the
# program to its window on the screen (the photo shown), and to the first click applied (a left
# click in the middle of the window as soon as it is there, then a key; the program has applied
# the click once it has written a mask holding object pixels), and the peak resident memory of
# the whole run per pixel of the photo. Prints every run and the medians.
# Needs a build (scripts/setup), Xvfb, xdotool and ImageMagick.
# Usage: bench/bench_startup.sh PHOTO [RUNS]   (RUNS defaults to 3; POLLENDRIFT_EXE names another
# build of the program to time)
set -euo pipefail
photo=$(realpath "${1:?usage: bench/bench_startup.sh PHOTO [RUNS]}")
cd "$(dirname "$0")/.."
runs="${2:-3}"
exe="${POLLENDRIFT_EXE:-build/app/pollendrift}"

work=$(mktemp -d)
xvfb_pid=""
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 2>/dev/null &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
unset QT_QPA_PLATFORM

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

pixels=$(identify -format '%[fx:w*h]' "$photo")
shown=()
clicked=()
peaks=()
for run in $(seq "$runs"); do
  mask="$work/mask-$run.pgm"  # a fast format, so that writing adds little
  start=$(now)
  /usr/bin/time -f '%M' -o "$work/rss-$run" "$exe" "$photo" "$mask" >"$work/out-$run.txt" 2>&1 &
  program_pid=$!
  window=""
  for _ in $(seq 3000); do
    window=$(xdotool search --onlyvisible --name '^Pollendrift$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.01
  done
  [ -n "$window" ] || { echo "bench_startup: the window did not open"; cat "$work/out-$run.txt"; exit 1; }
  visible=$(now)
  size=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ { print $2 }')
  xdotool mousemove --window "$window" $((${size%x*} / 2)) $((${size#*x} / 2)) click 1
  xdotool windowfocus "$window" key q
  status=0
  wait "$program_pid" || status=$?
  program_pid=""
  done_at=$(now)
  [ "$status" -eq 0 ] || { echo "bench_startup: pollendrift ended with status $status"; exit 1; }
  largest=$(convert "$mask" -format '%[fx:maxima]' info:)
  [ "$largest" != "0" ] || { echo "bench_startup: the mask holds no object pixel"; exit 1; }
  shown+=("$(seconds "$start" "$visible")")
  clicked+=("$(seconds "$start" "$done_at")")
  peaks+=("$(awk -v kb="$(tail -n1 "$work/rss-$run")" -v n="$pixels" 'BEGIN { printf "%.1f", kb * 1024 / n }')")
  echo "run $run: window shown after ${shown[-1]} s, first click applied (mask written) after" \
    "${clicked[-1]} s, peak memory ${peaks[-1]} bytes per pixel"
done
echo "median of $runs: window shown after $(median "${shown[@]}") s, first click applied after" \
  "$(median "${clicked[@]}") s, peak memory $(median "${peaks[@]}") bytes per pixel"
