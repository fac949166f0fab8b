#!/usr/bin/env bash
# Start-up of the labelling window under a private Xvfb: seconds from the start of pollendrift to
# the photo on the screen and to the first click applied, for a 12-megapixel JPEG, and the peak
# resident memory of the run per pixel of the photo, median of
# RUNS runs (default 3), beside the floor of any OpenCV program in the same run: imread and imshow
# of the same photo in the same kind of window (build/bench/startup_peer). Needs a build
# (scripts/setup) and ImageMagick.
# Usage: bench/startup.sh [PHOTO.jpg]   (default: data/coffee.png made 4000 x 3000 and noisy)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${RUNS:-3}"
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

photo="${1:-}"
if [ -z "$photo" ]; then
  photo="$work/photo.jpg"
  convert data/coffee.png -resize '4000x3000!' -attenuate 0.5 +noise Gaussian -quality 92 "$photo"
fi
echo "startup: $(identify -format '%w x %h' "$photo") $(basename "$photo"), $runs runs"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 2>/dev/null &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
unset QT_QPA_PLATFORM

pixels=$(identify -format '%[fx:w*h]' "$photo")
shown=()
applied=()
floor=()
peaks=()
for run in $(seq "$runs"); do
  read -r s a kb < <(build/bench/startup_probe build/app/pollendrift "$photo" "$work/mask.png")
  read -r f _ < <(build/bench/startup_probe build/bench/startup_peer "$photo" "$work/mask.png" \
    --shown-only)
  peak=$(awk -v kb="$kb" -v n="$pixels" 'BEGIN { printf "%.1f", kb * 1024 / n }')
  echo "run $run: photo shown after $s s (imread + imshow alone: $f s), first click applied after" \
    "$a s, peak memory $peak bytes per pixel"
  shown+=("$s")
  peaks+=("$peak")
  applied+=("$a")
  floor+=("$f")
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
echo "median: photo shown after $(median "${shown[@]}") s (target 0.5 s; imread + imshow alone" \
  "$(median "${floor[@]}") s), first click applied after $(median "${applied[@]}") s (target 1.5 s)," \
  "peak memory $(median "${peaks[@]}") bytes per pixel"
