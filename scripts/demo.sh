#!/usr/bin/env bash
# Shows the whole app working against a real overlay network on this machine:
# builds what is missing in scripts/run.sh's build/release, brings up the lab (lab/up: a lighthouse with a relay and a
# device directory, a peer reached directly, a peer reached through the
# relay), imports the lab's document and opens the desktop app inside the
# lab's client namespace. Press Connect, open the Devices tab, ping, allow and
# block devices, read the Logs tab.
#
# Needs root (namespaces, tun devices): sudo scripts/demo.sh
# Without a display it runs the app on a virtual one and shows how to drive
# it with the command line instead. Everything it sets up (the lab, the
# service it installs, the demo's settings) is removed when it ends: quit the
# app from its tray menu, or press Ctrl+C here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "The demo needs root for its network namespaces: sudo $0" >&2
    exit 1
fi
"$root/scripts/setup.sh"

# The tree scripts/run.sh builds; after it, nothing is left to build here.
# Whatever is missing is built as the tree's owner, so no file in a user's
# tree becomes root's.
build="$root/build/release"
as_tree_owner() {
    local owner
    owner=$(stat -c %U "$build")
    if [ "$owner" != root ]; then
        runuser -u "$owner" -- "$@"
    else
        "$@"
    fi
}
if [ ! -f "$build/CMakeCache.txt" ]; then
    mkdir -p "$build"
    chown --reference="$root" "$root/build" "$build"
    as_tree_owner cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEX_BUILD_TESTS=OFF >/dev/null
fi
as_tree_owner cmake --build "$build" -j2 --target halvex_cloud tessarine halvex_lab_helper

export LAB_NAME=hxdemo LAB_HELPER="$build/bin/halvex_lab_helper"
work=$(mktemp -d /tmp/halvex-demo-XXXXXX)
app="$build/bin/halvex_cloud"
service="$build/lib/halvex-cloud/tessarine-linux-$(dpkg --print-architecture)"

# The demo's own settings and service, apart from any real installation.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
export TESSARINE_STATE_DIR="$work/service-state" TESSARINE_INSTALL_DIR="$work/service-bin"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

netns=""
finish() {
    trap - EXIT INT TERM
    echo "Cleaning up the demo..." >&2
    if [ -n "$netns" ]; then
        ip netns exec "$netns" "$service" uninstall >/dev/null 2>&1 || true
    fi
    "$root/lab/down"
    rm -rf "$work"
}
trap finish EXIT INT TERM

up=$("$root/lab/up")
echo "$up"
netns=$(echo "$up" | sed -n 's/^client-netns=//p')
config=$(echo "$up" | sed -n 's/^client-config=//p')

ip netns exec "$netns" "$app" import "$config"

cat <<TEXT

The app runs in the namespace $netns. In another terminal you can also use
its command line there, with the same settings:
  sudo env HOME=$HOME XDG_CONFIG_HOME=$XDG_CONFIG_HOME XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR \\
      TESSARINE_STATE_DIR=$TESSARINE_STATE_DIR TESSARINE_INSTALL_DIR=$TESSARINE_INSTALL_DIR \\
      ip netns exec $netns $app status|connect|devices|tunnels|logs|disconnect
Peers to ping once connected: 10.42.0.11 (alpha, direct), 10.42.0.12 (bravo, relayed).

TEXT

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    ip netns exec "$netns" "$app" || true
else
    echo "No display: the app runs on a virtual one. Connecting from the command line..."
    ip netns exec "$netns" dbus-run-session -- xvfb-run -a "$app" --hidden &
    sleep 3
    ip netns exec "$netns" "$app" connect --timeout 60 || true
    ip netns exec "$netns" "$app" devices || true
    ip netns exec "$netns" ping -c 3 10.42.0.11 || true
    ip netns exec "$netns" ping -c 3 10.42.0.12 || true
    ip netns exec "$netns" "$app" tunnels || true
    echo "Press Ctrl+C to end the demo."
    wait
fi
