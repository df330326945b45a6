# Shared by lab/up and lab/down: names and places of one lab.
# LAB_NAME (default hxlab) prefixes every namespace, so labs with different
# names can run side by side; LAB_DIR holds its certificates, documents,
# logs and process ids.
LAB_NAME=${LAB_NAME:-hxlab}
LAB_DIR=${LAB_DIR:-/tmp/halvex-lab-$LAB_NAME}
LAB_SWITCH=$LAB_NAME-sw
LAB_NODES=(lighthouse alpha bravo client)
# Off the lab's switch: the network beyond the exit peer (alpha).
LAB_OUTSIDE=outside

lab_netns() { echo "$LAB_NAME-$1"; }

lab_require_root() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "The lab needs root (network namespaces and tun devices)." >&2
        exit 1
    fi
}
