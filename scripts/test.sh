#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the whole test suite, then builds the core
# library with clang and runs each fuzz target for a bounded time. Extra
# arguments go to ctest and skip the fuzz step (a filtered run is a quick one).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

build="$root/build/test"
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DHALVEX_SANITIZE=ON -DHALVEX_WERROR="$werror" >/dev/null
cmake --build "$build" -j2
# A test that fails runs once more, after the others; one that fails twice
# fails the run. One that passes only the second time is a fault too (in the
# test or the code): it is named at the very end, so that it gets fixed.
flaky=""
name_flaky_tests() {
    if [ -n "$flaky" ]; then
        echo
        echo "Passed only on the second try (flaky, to be fixed):"
        sed 's/^/  /' <<<"$flaky"
    fi
}
trap name_flaky_tests EXIT
failed_log="$build/Testing/Temporary/LastTestsFailed.log"
status=0
ctest --test-dir "$build" --output-on-failure -j2 "$@" || status=$?
if [ "$status" -ne 0 ] && [ -s "$failed_log" ]; then
    first_failures=$(cut -d: -f2- "$failed_log" | sort)
    echo "Running the failed tests once more: $(tr "\n" " " <<<"$first_failures")"
    status=0
    ctest --test-dir "$build" --output-on-failure -j2 --rerun-failed || status=$?
    second_failures=""
    if [ "$status" -ne 0 ] && [ -s "$failed_log" ]; then
        second_failures=$(cut -d: -f2- "$failed_log" | sort)
    fi
    flaky=$(comm -23 <(echo "$first_failures") <(echo "$second_failures"))
fi
[ "$status" -eq 0 ] || exit "$status"
if [ $# -eq 0 ]; then
    "$root/scripts/fuzz.sh"
fi
