#!/usr/bin/env bash
# Idle resident memory of `halvex_cloud --hidden` against a bare Qt Widgets
# window with four tabs, both from the release build, offscreen, after the
# same wait (30 s unless given). Prints one line per program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wait_seconds=${1:-30}
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target halvex_cloud bench_bare_four_tabs >/dev/null

scratch=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

measure() {
    local name=$1
    shift
    # A home and runtime folder of their own: no settings or autostart entry
    # of the user's is read or written. The service address is a closed
    # loopback port and the service binary is looked for in an empty folder,
    # so nothing is installed on this machine: start-up ends on its error panel.
    HOME="$scratch/$name" XDG_CONFIG_HOME="$scratch/$name/config" XDG_RUNTIME_DIR="$scratch/$name/run" \
        HALVEX_SERVICE_URL=http://127.0.0.1:9 HALVEX_SERVICE_BINARY_DIR="$scratch/no-service" \
        QT_QPA_PLATFORM=offscreen "$@" >/dev/null 2>&1 &
    local pid=$!
    pids+=("$pid")
    sleep "$wait_seconds"
    local rss
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
    printf '%-22s %6d kB after %s s\n' "$name" "$rss" "$wait_seconds"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

mkdir -p "$scratch"/{app,bare}/{config,run} "$scratch/no-service"
chmod 700 "$scratch"/{app,bare}/run
measure app "$build/bin/halvex_cloud" --hidden
measure bare "$build/bin/bench_bare_four_tabs" --hidden
