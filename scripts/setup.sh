#!/usr/bin/env bash
# Installs the Debian packages the app and its tests need. Idempotent and quiet
# when everything is already present; uses sudo when not run as root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-multimedia-dev qt6-svg-dev qcoro-qt6-dev
    libyaml-cpp-dev nlohmann-json3-dev libzxing-dev libnats-dev libcpp-httplib-dev libssh-dev libboost-dev
    libsystemd-dev libarchive-dev
    nats-server nebula iputils-ping
    clang-16 libclang-rt-16-dev
    xvfb xauth dbus dbus-x11 libgl1-mesa-dri iproute2 at-spi2-core python3-pyatspi
    fonts-dejavu-core fonts-roboto fonts-material-design-icons-iconfont
    dpkg-dev fakeroot file lintian desktop-file-utils appstream libxml2-utils librsvg2-bin pkexec procps
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq >/dev/null
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
