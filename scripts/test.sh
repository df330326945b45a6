#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the whole test suite, then builds the app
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
# A test that fails once on this shared, loaded machine runs once more;
# one that fails twice fails the run.
ctest --test-dir "$build" --output-on-failure -j2 --repeat until-pass:2 "$@"
if [ $# -eq 0 ]; then
    "$root/scripts/fuzz.sh"
fi
