#!/usr/bin/env bash
# Builds the core library and the libFuzzer targets with clang (AddressSanitizer,
# UndefinedBehaviorSanitizer, warnings as errors) into build/fuzz and runs each
# target for a bounded time over its seed corpus.
#
#   scripts/fuzz.sh                    # every target, HALVEX_FUZZ_SECONDS each (default 15)
#   scripts/fuzz.sh yaml_import        # only the named targets
#   HALVEX_FUZZ_SECONDS=600 HALVEX_FUZZ_KEEP=/tmp/found scripts/fuzz.sh   # a longer run by hand
#
# New inputs the fuzzer finds go to a scratch folder (or HALVEX_FUZZ_KEEP),
# never into the committed seeds. A crash, a broken invariant or an input
# slower than HALVEX_FUZZ_TIMEOUT seconds fails the step and names the file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

build="$root/build/fuzz"
seconds=${HALVEX_FUZZ_SECONDS:-15}
timeout=${HALVEX_FUZZ_TIMEOUT:-10}
jobs=${HALVEX_FUZZ_JOBS:-2}

CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DHALVEX_SANITIZE=ON -DHALVEX_WERROR=ON -DHALVEX_FUZZ=ON -DHALVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target halvex_fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in "$root"/fuzz/targets/*.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

work=${HALVEX_FUZZ_KEEP:-}
if [ -z "$work" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_target() {
    local name=$1
    local found="$work/$name"
    mkdir -p "$found"
    # stdout carries the app's diagnostic lines; libFuzzer reports on stderr.
    if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2560 \
        -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$work/$name-" \
        "$found" "$root/fuzz/corpus/$name" >"$work/$name.log" 2>&1; then
        echo "fuzz $name: ok, $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name.log" |
            grep -o '[0-9]*$') runs, $(grep -o 'cov: [0-9]*' "$work/$name.log" | tail -1)"
    else
        echo "fuzz $name: FAILED" >&2
        grep -v '^#' "$work/$name.log" | tail -60 >&2
        # The input goes into the log too: the scratch folder does not outlive the run.
        for input in "$work/$name-"*; do
            [ -e "$input" ] && echo "$input (base64): $(base64 -w0 "$input" | head -c 8000)" >&2
        done
        return 1
    fi
}

failed=0
running=0
for name in "${targets[@]}"; do
    run_target "$name" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
exit $failed
