#!/usr/bin/env bash
# Soak run, by hand (not part of CI): the desktop app, hidden, with its Logs
# tab selected, against a loopback stand-in service whose log grows to
# MAX_LINES lines and then keeps changing. Prints, once a minute, the app's
# resident memory, open file descriptors and the CPU time it used in that
# minute.
#
#   scripts/soak.sh [MINUTES] [MAX_LINES]     # default 10 minutes, 100000 lines
#
# HALVEX_SOAK_BUILD names another, already configured build folder (for
# example build/test, whose sanitizers make every figure larger).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-10}
max_lines=${2:-100000}
build=${HALVEX_SOAK_BUILD:-$root/build/release}
"$root/scripts/setup.sh"
if [ -z "${HALVEX_SOAK_BUILD:-}" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target halvex_cloud soak_fake_service soak_logs_tab_app >/dev/null

scratch=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# A home and runtime folder of their own: nothing of the user's is read or
# written. The service binary is looked for in an empty folder, so nothing is
# installed; the stand-in reports a version newer than any bundled one.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" XDG_RUNTIME_DIR="$scratch/run"
export HALVEX_SERVICE_BINARY_DIR="$scratch/no-service" QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$HALVEX_SERVICE_BINARY_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The stand-in grows by 1,000 lines a second: the bound is reached within the
# first two minutes of a 100,000-line run.
"$build/bin/soak_fake_service" "$scratch/port" "$max_lines" 1000 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$scratch/port" ] && break; sleep 0.1; done
export HALVEX_SERVICE_URL="http://127.0.0.1:$(cat "$scratch/port")"

"$build/bin/halvex_cloud" import "$root/tests/config/fixtures/pki_only.yaml" >/dev/null 2>&1
"$build/bin/soak_logs_tab_app" --hidden >"$scratch/app.log" 2>&1 &
app=$!
pids+=("$app")

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
sample() {
    local minute=$1 cpu=$2
    printf '%6s  %8d kB  %4d fds  %6.2f s CPU\n' "$minute" \
        "$(awk '/^VmRSS/ {print $2}' "/proc/$app/status")" \
        "$(find "/proc/$app/fd" -mindepth 1 -maxdepth 1 | wc -l)" "$cpu"
}

sleep 5
echo "minute       resident   fds  CPU in the minute before"
sample start 0
previous=$(cpu_ticks)
for minute in $(seq "$minutes"); do
    sleep 60
    if ! kill -0 "$app" 2>/dev/null; then
        echo "the app ended during minute $minute; its last lines:" >&2
        tail -20 "$scratch/app.log" >&2
        exit 1
    fi
    now=$(cpu_ticks)
    sample "$minute" "$(awk -v d=$((now - previous)) -v t="$ticks" 'BEGIN {print d / t}')"
    previous=$now
done
echo "app log lines: $(wc -l <"$scratch/app.log"); fetches of the service log: $(grep -c 'GET request to /logs' "$scratch/app.log" || true)"
