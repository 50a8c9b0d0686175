#!/usr/bin/env bash
# Process start to the page's first paint, measured from outside: the program
# is started under a display of its own by first_paint_probe, which reads the
# window's header strip from the X server until it holds drawn text, not one
# background colour. Prints every run and the median.
#   native/bench/first_paint.sh [build dir] [runs] [other build dir...]
# With more than one build dir the builds take turns within each run, so a
# change of the machine's load meets them alike. With QUORVELLE_MINIBROWSER
# set to WebKit's own MiniBrowser, each build's page is also opened in it from
# that build's headless host, taking its turn beside the app.
set -euo pipefail
builds=("${1:-build/release}")
runs=${2:-7}
builds+=("${@:3}")
probe=${builds[0]}/native/bench/first_paint_probe
minibrowser=${QUORVELLE_MINIBROWSER:-}
[[ -x $probe ]] || { echo "no $probe; build first" >&2; exit 1; }
for build in "${builds[@]}"; do
  [[ -x $build/native/src/shell/quorvelle ]] || { echo "no $build/native/src/shell/quorvelle; build first" >&2; exit 1; }
  if [[ -n $minibrowser ]]; then
    [[ -x $build/native/src/host/quorvelle-host ]] || { echo "no host in $build; build first" >&2; exit 1; }
  fi
done

display=:$((200 + RANDOM % 50))
Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
home=$(mktemp -d)
hosts=()
cleanup() {
  for host in "${hosts[@]}"; do kill "$host" 2>/dev/null || true; done
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache

# One series per build and program: "app <build>" and "minibrowser <build>".
series=()
commands=()
for index in "${!builds[@]}"; do
  build=${builds[$index]}
  series+=("app $build")
  commands+=("$build/native/src/shell/quorvelle")
  if [[ -n $minibrowser ]]; then
    port=$((18400 + RANDOM % 500 + index))
    "$build/native/src/host/quorvelle-host" --port "$port" >/dev/null 2>&1 &
    hosts+=($!)
    series+=("minibrowser $build")
    # Its window is 1024 px wide, with a 38 px tool bar above the page.
    commands+=("env QUORVELLE_PROBE_WIDTH=1024 QUORVELLE_PROBE_TOP=138 $probe $minibrowser http://127.0.0.1:$port/")
  fi
done
sleep 0.5

measure() {
  local command=$1
  if [[ $command == env\ * ]]; then
    $command 2>/dev/null || { echo "no paint within 20 s" >&2; return 1; }
  else
    "$probe" "$command" 2>/dev/null || { echo "no paint within 20 s" >&2; return 1; }
  fi
}

# The first start of each fills the caches (GStreamer registry, fonts).
for command in "${commands[@]}"; do measure "$command" >/dev/null; done
declare -A results
for i in $(seq "$runs"); do
  for index in "${!commands[@]}"; do
    ms=$(measure "${commands[$index]}")
    echo "run $i, ${series[$index]}: ${ms} ms"
    results[$index]+="$ms "
  done
done
for index in "${!commands[@]}"; do
  median=$(printf '%s\n' ${results[$index]} | sort -n | sed -n "$(((runs + 1) / 2))p")
  echo "median start to first paint, ${series[$index]}: ${median} ms over $runs runs ($(nproc) cores)"
done
