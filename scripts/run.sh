#!/usr/bin/env bash
# Sets up the machine, builds the app and starts it. Arguments go to the app
# (for example --hidden, or a command such as "status").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2

app="$build/bin/halvex_cloud"
if [ $# -eq 0 ] || [ "${1:-}" = "--hidden" ]; then
    # Without a display server the window opens on a virtual one, with a
    # session bus of its own (Qt waits for one before showing a window).
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
            exec dbus-run-session -- xvfb-run -a "$app" "$@"
        fi
        exec xvfb-run -a "$app" "$@"
    fi
fi
exec "$app" "$@"
