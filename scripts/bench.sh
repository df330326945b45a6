#!/usr/bin/env bash
# Speed and memory benchmarks, by hand (not part of CI). Builds a release tree
# with the benchmarks, runs each, and prints one table: what was measured, our
# figure, the reference measured in the same run (grep, a bare Qt window, the
# ping command, polling without events), their ratio and the goal.
# Benchmarks report; no figure fails the run.
#
#   scripts/bench.sh
#
# As root the benchmarks that need the lab (a real tunnel in network
# namespaces) run too, in a lab of their own (LAB_NAME hxbench-PID) that is
# taken down at the end. HALVEX_BENCH_BUILD names another build folder.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HALVEX_BENCH_BUILD:-$root/build/release}
runs=${HALVEX_BENCH_RUNS:-7}

targets=(halvex_cloud tessarine bench_bare_four_tabs bench_first_frame_app bench_first_frame_bare
    soak_fake_service soak_logs_tab_app bench_log_view bench_ping_devices bench_connect halvex_lab_helper)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null || exit 1
bin=$build/bin

scratch=$(mktemp -d)
pids=()
lab_name=hxbench-$$
lab_is_up=false
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ "$lab_is_up" = true ]; then
        LAB_NAME=$lab_name "$root/lab/down" >/dev/null 2>&1 || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

# A home and runtime folder of their own: nothing of the user's is read or
# written, and the service binary is looked for in an empty folder, so
# nothing is installed on this machine.
isolate() {
    local name=$1
    mkdir -p "$scratch/$name/config" "$scratch/$name/run" "$scratch/no-service"
    chmod 700 "$scratch/$name/run"
    export HOME="$scratch/$name" XDG_CONFIG_HOME="$scratch/$name/config" XDG_RUNTIME_DIR="$scratch/$name/run"
    export HALVEX_SERVICE_BINARY_DIR="$scratch/no-service" QT_QPA_PLATFORM=offscreen
}

rows=()
# row WHAT OURS REFERENCE-NAME REFERENCE GOAL [UNIT]
row() {
    local what=$1 ours=$2 refname=$3 ref=$4 goal=$5 unit=${6:-}
    local ratio="—"
    if [[ $ours =~ ^[0-9.]+$ && $ref =~ ^[0-9.]+$ ]] && awk -v r="$ref" 'BEGIN {exit !(r > 0)}'; then
        ratio=$(awk -v a="$ours" -v b="$ref" 'BEGIN {printf "%.2f×", a / b}')
    fi
    [ "$ref" = "—" ] || ref="$ref$unit ($refname)"
    rows+=("$what|$ours$unit|$ref|$ratio|$goal")
}

median() { sort -n | awk '{a[NR] = $1} END {if (NR) print a[int((NR + 1) / 2)]; else print "—"}'; }
percentile() { sort -n | awk -v p="$1" '{a[NR] = $1} END {if (!NR) {print "—"; exit} i = int(p * (NR - 1) + 1.5); if (i > NR) i = NR; print a[i]}'; }
cpu_seconds() { awk -v t="$(getconf CLK_TCK)" '{printf "%.2f", ($14 + $15) / t}' "/proc/$1/stat"; }
rss_mb() { awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

# A stand-in service on a loopback port: FILL lines, growing by RATE a
# second; sets fake_url and fake_pid.
start_fake_service() {
    local name=$1 fill=$2 rate=$3
    shift 3
    "$bin/soak_fake_service" "$scratch/$name.port" 100000 "$rate" "$fill" "$@" >/dev/null 2>&1 &
    fake_pid=$!
    pids+=("$fake_pid")
    for _ in $(seq 100); do [ -s "$scratch/$name.port" ] && break; sleep 0.1; done
    fake_url="http://127.0.0.1:$(cat "$scratch/$name.port")"
}

# --- The Logs tab: show, search, beside grep -----------------------------------
echo "log view ..." >&2
isolate logview
"$bin/bench_log_view" 100000 >"$scratch/logview.txt" 2>/dev/null
figure() { awk -v k="$2" '$1 == "bench" && $2 == k {print $3}' "$1"; }
row "Logs tab, 100,000 lines: one search keystroke → list shown" "$(figure "$scratch/logview.txt" search-ms)" \
    "grep -iF" "$(figure "$scratch/logview.txt" grep-ms)" "≤ 2× grep -iF" " ms"
row "Logs tab, 100,000 lines: show the tab" "$(figure "$scratch/logview.txt" show-tab-ms)" \
    "QPlainTextEdit" "$(figure "$scratch/logview.txt" plain-text-show-ms)" "≤ 150 ms" " ms"

# --- First frame ------------------------------------------------------------------
echo "first frame ..." >&2
first_frame() {
    local program=$1
    for _ in $(seq "$runs"); do
        isolate firstframe
        HALVEX_SERVICE_URL=http://127.0.0.1:9 HALVEX_BENCH_START_NS=$(date +%s%N) \
            timeout 20 "$program" 2>/dev/null | awk '/^first frame/ {print $3}'
        rm -rf "$scratch/firstframe"
    done | median
}
ours=$(first_frame "$bin/bench_first_frame_app")
bare=$(first_frame "$bin/bench_first_frame_bare")
row "Process start → first painted frame" "$ours" "bare window" "$bare" "≤ 300 ms and ≤ 1.5× bare" " ms"

# --- Idle memory -----------------------------------------------------------------
echo "idle memory (30 s each) ..." >&2
# Sets rss to the program's resident memory 30 s after it started hidden.
hidden_rss() {
    local name=$1 url=$2
    shift 2
    isolate "$name"
    HALVEX_SERVICE_URL=$url "$@" --hidden >/dev/null 2>&1 &
    local pid=$!
    pids+=("$pid")
    sleep 30
    rss=$(rss_mb "$pid")
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}
hidden_rss bare http://127.0.0.1:9 "$bin/bench_bare_four_tabs"
bare_rss=$rss
hidden_rss idle http://127.0.0.1:9 "$bin/halvex_cloud"
app_rss=$rss
row "Hidden app's resident memory after 30 s" "$app_rss" "bare window" "$bare_rss" "≤ 1.25×" " MB"

# --- A 100,000-line service log ---------------------------------------------------
echo "a long service log (several minutes) ..." >&2
# The app hidden against a service whose log holds 100,000 lines and grows by
# RATE lines a second; sets rss to its resident memory after 30 s and cpu to
# the CPU time it used in the minute after that.
long_log() {
    local name=$1 rate=$2 app=$3
    shift 3
    start_fake_service "$name" 100000 "$rate" "$@"
    isolate "$name"
    HALVEX_SERVICE_URL=$fake_url "$bin/halvex_cloud" import "$root/tests/config/fixtures/pki_only.yaml" \
        >/dev/null 2>&1
    HALVEX_SERVICE_URL=$fake_url "$app" --hidden >/dev/null 2>&1 &
    local pid=$!
    pids+=("$pid")
    sleep 30
    rss=$(rss_mb "$pid")
    local before after
    before=$(cpu_seconds "$pid")
    sleep 60
    after=$(cpu_seconds "$pid")
    cpu=$(awk -v a="$after" -v b="$before" 'BEGIN {printf "%.2f", a - b}')
    kill "$pid" "$fake_pid" 2>/dev/null
    wait "$pid" "$fake_pid" 2>/dev/null
}
long_log grow 2 "$bin/halvex_cloud"
long_rss=$rss grow_cpu=$cpu
long_log grow-plain 2 "$bin/halvex_cloud" --plain
grow_cpu_polling=$cpu
long_log soak 1000 "$bin/soak_logs_tab_app"
soak_cpu=$cpu
long_log soak-plain 1000 "$bin/soak_logs_tab_app" --plain
soak_cpu_polling=$cpu
row "Hidden app's resident memory, 100,000-line service log" "$long_rss" "bare window" "$bare_rss" "≤ 2×" " MB"
row "Hidden app's CPU a minute, that log growing by 2 lines a second" "$grow_cpu" "polling, no events" \
    "$grow_cpu_polling" "≤ 0.5 s" " s"
row "Hidden app, Logs tab selected, 100,000-line log growing 1,000 lines a second: CPU a minute" "$soak_cpu" \
    "polling, no events" "$soak_cpu_polling" "≤ 0.5 s" " s"

# --- Pinging 1,000 devices ----------------------------------------------------------
echo "pinging 1,000 devices ..." >&2
"$bin/bench_ping_devices" 1000 50 >"$scratch/ping.txt" 2>/dev/null
row "Ping 1,000 devices (3 echoes each): CPU" "$(awk '/^ping runner/ {print $3}' "$scratch/ping.txt")" \
    "ping per device" "$(awk '/^ping per device/ {print $4}' "$scratch/ping.txt")" "≤ 0.1×" " s"

# --- The command line and the lab ---------------------------------------------------
status_times() {
    for _ in $(seq "$runs"); do
        local start end
        start=$(date +%s%N)
        "$@" status >/dev/null 2>&1
        end=$(date +%s%N)
        echo $(((end - start) / 1000000))
    done
}
if [ "$(id -u)" = 0 ]; then
    echo "lab: status, connect, handshake ..." >&2
    export LAB_NAME=$lab_name LAB_HELPER=$bin/halvex_lab_helper
    if "$root/lab/up" >"$scratch/lab.txt" 2>&1; then
        lab_is_up=true
        netns=$(awk -F= '/^client-netns=/ {print $2}' "$scratch/lab.txt")
        document=$(awk -F= '/^client-config=/ {print $2}' "$scratch/lab.txt")
        # As the end-to-end tests do: the app installs the real service, whose
        # state and program go to folders of this run's own.
        in_lab() { ip netns exec "$netns" env -u HALVEX_SERVICE_URL -u HALVEX_SERVICE_BINARY_DIR \
            TESSARINE_STATE_DIR="$scratch/lab-state" TESSARINE_INSTALL_DIR="$scratch/lab-install" "$@"; }
        isolate lab
        in_lab "$bin/bench_connect" "$document" 20 >"$scratch/connect.txt" 2>&1
        in_lab "$bin/bench_connect" "$document" 20 --no-events >"$scratch/connect-polling.txt" 2>&1
        pick() { awk -v k="$2" -v c="$3" '$1 == k {print $c}' "$1"; }
        row "Handshake line → \"Connected\", lab, p95" "$(pick "$scratch/connect.txt" detection 3)" \
            "polling, no events" "$(pick "$scratch/connect-polling.txt" detection 3)" "≤ 50 ms" " ms"
        row "Connect pressed → \"Connected\", lab, p95" "$(pick "$scratch/connect.txt" total 3)" \
            "polling, no events" "$(pick "$scratch/connect-polling.txt" total 3)" "≤ 300 ms" " ms"
        in_lab "$bin/halvex_cloud" import "$document" >/dev/null 2>&1
        status=$(status_times in_lab "$bin/halvex_cloud" | median)
        row "\`halvex_cloud status\`, lab, wall time (median)" "$status" "—" "—" "≤ 200 ms" " ms"
        for _ in $(seq 8); do
            in_lab "$bin/halvex_cloud" disconnect >/dev/null 2>&1
            start=$(date +%s%N)
            in_lab "$bin/halvex_cloud" connect >/dev/null 2>&1
            end=$(date +%s%N)
            echo $(((end - start) / 1000000))
        done >"$scratch/cli-connect.txt"
        row "\`halvex_cloud connect\` from disconnected, lab, max of 8" "$(sort -n "$scratch/cli-connect.txt" | tail -1)" \
            "—" "—" "≤ 1000 ms" " ms"
        in_lab "$bin/halvex_cloud" disconnect >/dev/null 2>&1
    else
        echo "the lab did not come up; its rows are left out:" >&2
        tail -5 "$scratch/lab.txt" >&2
    fi
else
    start_fake_service status 100 0
    isolate status
    status=$(HALVEX_SERVICE_URL=$fake_url status_times "$bin/halvex_cloud" | median)
    row "\`halvex_cloud status\`, stand-in service (the lab needs root), wall time (median)" "$status" "—" "—" \
        "≤ 200 ms" " ms"
fi

echo
echo "load: $(uptime)"
printf '%s\n' "What|Ours|Reference|Ratio|Goal" "${rows[@]}" | column -t -s '|'
