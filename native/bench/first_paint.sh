#!/usr/bin/env bash
# Process start to the page's first paint, measured from outside: the program
# is started under a display of its own by first_paint_probe, which reads the
# window's header strip from the X server until it holds drawn text, not one
# background colour. Prints every run and the median.
#   native/bench/first_paint.sh [build dir] [runs]
set -euo pipefail
build=${1:-build/release}
runs=${2:-7}
program=$build/native/src/shell/quorvelle
probe=$build/native/bench/first_paint_probe
[[ -x $program && -x $probe ]] || { echo "no $program or $probe; build first" >&2; exit 1; }

display=:$((200 + RANDOM % 50))
Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
home=$(mktemp -d)
cleanup() {
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache

measure() {
  "$probe" "$program" 2>/dev/null || { echo "no paint within 20 s" >&2; return 1; }
}

measure >/dev/null  # first start fills the caches (GStreamer registry, fonts)
results=()
for i in $(seq "$runs"); do
  ms=$(measure)
  echo "run $i: ${ms} ms"
  results+=("$ms")
done
median=$(printf '%s\n' "${results[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
echo "median start to first paint: ${median} ms over $runs runs ($(nproc) cores)"
