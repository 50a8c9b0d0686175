#!/usr/bin/env bash
# Process start to the page's first paint, measured from outside: the program
# is started under a display of its own and its window's top strip (where the
# page's header is) is captured until it holds drawn text, not one background
# colour. Prints every run and the median.
#   native/bench/first_paint.sh [build dir] [runs]
set -euo pipefail
build=${1:-build/release}
runs=${2:-7}
program=$build/native/src/shell/quorvelle
[[ -x $program ]] || { echo "no $program; build first" >&2; exit 1; }

display=:$((200 + RANDOM % 50))
Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
home=$(mktemp -d)
app=
cleanup() {
  [[ -n $app ]] && kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache

measure() {
  local start now window colours
  start=$(date +%s%N)
  "$program" >/dev/null 2>&1 &
  app=$!
  while :; do
    now=$(date +%s%N)
    if (((now - start) > 20000000000)); then echo "no paint within 20 s" >&2; return 1; fi
    window=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -n 1 || true)
    if [[ -n $window ]]; then
      colours=$(import -window "$window" -crop 1200x80+0+0 png:- 2>/dev/null | convert png:- -format %k info: 2>/dev/null || echo 0)
      if ((colours > 16)); then break; fi
    fi
  done
  now=$(date +%s%N)
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  app=
  echo $(((now - start) / 1000000))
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
