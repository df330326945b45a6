#!/usr/bin/env bash
# The Debian package as a person gets it: built from this checkout, its files,
# modes and owners exactly as listed in expected-files.txt, its desktop entry,
# metainfo and polkit action valid, lintian without errors and without
# overrides; then, as root, an install of an older version whose first run
# sets up the service on the packaged program, an upgrade over it that the
# service follows without a password, the installed program run, a remove
# that takes the service with it and a purge that leaves nothing of the
# package or its service behind, the user's settings untouched.
#
#   check_package.sh SOURCE_DIR WORK_DIR
# Exits 77 (skipped) for the round trip alone when it cannot run here.
set -euo pipefail
# grep -q on the far end of a pipe stops reading at its first match; under
# pipefail the writer's SIGPIPE would then turn a match into a failure. So
# every check reads a command's whole output first.
source_dir=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
step() { echo "--- $*"; }

rm -rf "$work"
mkdir -p "$work"
arch=$(dpkg --print-architecture)

step "building the package"
deb=$("$source_dir/scripts/package.sh" "$work/out" | tail -n 1)
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "halvex-cloud_${version}_${arch}.deb" ] || fail "unexpected package name $(basename "$deb")"
echo "$deb"

step "file list, modes and owners"
dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' | sort >"$work/files.txt"
sed "s/@ARCH@/$arch/" "$here/expected-files.txt" | sort >"$work/expected.txt"
diff -u "$work/expected.txt" "$work/files.txt" || fail "the package's files differ from expected-files.txt"

root="$work/root"
dpkg-deb -x "$deb" "$root"
readelf -d "$root/usr/bin/halvex_cloud" | grep -F 'Library runpath: [$ORIGIN/../lib/halvex-cloud]' >/dev/null ||
    fail "halvex_cloud does not find its library through RUNPATH \$ORIGIN/../lib/halvex-cloud"
for library in libhalvex-core.so libhalvex-desktop.so libhalvex-camera.so libhalvex-codes.so libhalvex-nats.so libhalvex-archive.so; do
    if grep -q -E 'R(UN)?PATH' <<<"$(readelf -d "$root/usr/lib/halvex-cloud/$library")"; then
        fail "$library carries a build path in its RPATH"
    fi
done

step "control fields"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libc6 libqt6widgets6 libqt6network6 nebula pkexec fonts-roboto \
    fonts-material-design-icons-iconfont; do
    grep -q -E "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed"
done
[ "$(dpkg-deb -f "$deb" Section)" = net ] || fail "Section is not net"

step "desktop entry, metainfo, polkit action"
desktop-file-validate "$root/usr/share/applications/halvex-cloud.desktop"
grep -qx 'Exec=halvex_cloud' "$root/usr/share/applications/halvex-cloud.desktop" || fail "the menu entry runs something else"
# The window's WM_CLASS is the application name the desktop program sets.
grep -qx 'StartupWMClass=halvex-cloud' "$root/usr/share/applications/halvex-cloud.desktop" ||
    fail "StartupWMClass does not match the window"
grep -q 'setApplicationName(QStringLiteral("halvex-cloud"))' "$source_dir/host/desktop_app.cpp" ||
    fail "the desktop program's application name changed; StartupWMClass must follow it"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.halvex.cloud.metainfo.xml"
packaged_service=/usr/lib/halvex-cloud/tessarine-linux-$arch
grep -qF "<annotate key=\"org.freedesktop.policykit.exec.path\">$packaged_service</annotate>" \
    "$root/usr/share/polkit-1/actions/org.halvex.cloud.policy" ||
    fail "the polkit action does not name the installed service program"
xmllint --noout --nonet "$root/usr/share/polkit-1/actions/org.halvex.cloud.policy"
zcat "$root/usr/share/man/man1/halvex_cloud.1.gz" | groff -man -Tutf8 -ww -z 2>"$work/man.txt" || true
[ ! -s "$work/man.txt" ] || fail "the manual page has groff warnings: $(cat "$work/man.txt")"

step "lintian"
lintian --allow-root --fail-on error --display-info --show-overrides "$deb" | tee "$work/lintian.txt"
if grep -q '^O: ' "$work/lintian.txt"; then
    fail "lintian tags are overridden"
fi
echo "lintian: no errors, no overrides"

# The round trip changes this machine: only as root, and only where neither
# the package nor the service is there already, so nobody's installation is
# touched.
# Where the service copies a program installed from anywhere but the package
# (its own default); the package's program runs where it lies.
service_copy=/usr/local/lib/tessarine/tessarine
state_dir=/var/halvex-vpn
control_port=27475
listening() { grep -q . <<<"$(ss -Htln "sport = :$control_port")"; }
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the install round trip needs root"
    exit 77
fi
if grep -q installed <<<"$(dpkg-query -W -f='${Status}' halvex-cloud 2>/dev/null)"; then
    echo "SKIP: halvex-cloud is installed on this machine already"
    exit 77
fi
if [ -e "$service_copy" ] || [ -e "$packaged_service" ] || [ -e "$state_dir" ] ||
    listening; then
    echo "SKIP: a Tessarine service is installed or its port $control_port is taken"
    exit 77
fi

# A user of our own, as far as the app can tell: home, settings and runtime
# folder in the work folder.
user_home="$work/home"
mkdir -p "$user_home/.config/autostart" "$work/run"
chmod 700 "$work/run"
as_user() {
    env -u HALVEX_SERVICE_BINARY_DIR -u HALVEX_SERVICE_URL -u HALVEX_TEST \
        -u TESSARINE_STATE_DIR -u TESSARINE_INSTALL_DIR -u TESSARINE_CONTROL_PORT \
        HOME="$user_home" XDG_CONFIG_HOME="$user_home/.config" XDG_RUNTIME_DIR="$work/run" "$@"
}
settings="$user_home/.config/halvex-cloud/halvex-cloud.ini"
autostart="$user_home/.config/autostart/halvex-cloud.desktop"
echo "[Desktop Entry]" >"$autostart"

installed=no
cleanup() {
    if [ "$installed" = yes ]; then
        dpkg --purge halvex-cloud >/dev/null 2>&1 || true
    fi
    # A service the run set up and the purge did not take away.
    if [ -x "$service_copy" ]; then
        "$service_copy" uninstall >/dev/null 2>&1 || true
    fi
}
# The service's processes (its supervisor or systemd's unit, and the service
# itself), by the program they run.
service_processes() { pgrep -f "^$packaged_service (run|supervise)\$" || true; }
trap cleanup EXIT

step "installing an older version, then upgrading to this one"
older="$work/older"
dpkg-deb -R "$deb" "$older"
sed -i "s/^Version: .*/Version: 0.0.1/" "$older/DEBIAN/control"
dpkg-deb -b "$older" "$work/halvex-cloud_0.0.1_$arch.deb" >/dev/null
installed=yes
dpkg -i "$work/halvex-cloud_0.0.1_$arch.deb"
as_user /usr/bin/halvex_cloud status | tee "$work/status.txt"
[ -s "$settings" ] || fail "the first run kept no settings"
cp "$settings" "$work/settings-before"
[ -n "$(service_processes)" ] || fail "the first run did not set up the service on $packaged_service"
[ ! -e "$(dirname "$service_copy")" ] || fail "the first run copied the service program to $(dirname "$service_copy")"
dpkg -i "$deb"
[ "$(dpkg-query -W -f='${Version}' halvex-cloud)" = "$version" ] || fail "the upgrade did not take"

step "the installed program"
grep -q '^Usage: halvex_cloud' <<<"$(as_user /usr/bin/halvex_cloud --help)" || fail "--help printed no usage"
grep -q 'libhalvex-core.so => /usr/bin/../lib/halvex-cloud/libhalvex-core.so ' <<<"$(ldd /usr/bin/halvex_cloud)" ||
    fail "the installed program does not load its own library"
as_user /usr/bin/halvex_cloud status | tee "$work/status.txt"
grep -qx 'Disconnected' "$work/status.txt" || fail "status did not say Disconnected"
[ -n "$(service_processes)" ] || fail "the service does not run $packaged_service after the upgrade"
[ ! -e "$(dirname "$service_copy")" ] || fail "the upgrade copied the service program to $(dirname "$service_copy")"
cmp -s "$settings" "$work/settings-before" || fail "the upgrade changed the user's settings"
man -w halvex_cloud >/dev/null || fail "man does not find halvex_cloud(1)"

step "remove: the service that runs the package's program goes with it, the user's files stay"
dpkg -L halvex-cloud | sort >"$work/installed-paths.txt"
dpkg -r halvex-cloud
[ ! -e /usr/bin/halvex_cloud ] || fail "remove left /usr/bin/halvex_cloud"
[ -z "$(service_processes)" ] || fail "a service process outlived the remove"
listening && fail "something still listens on port $control_port after the remove"
[ ! -e "$state_dir" ] || fail "remove left the service's $state_dir: $(find "$state_dir")"
cmp -s "$settings" "$work/settings-before" || fail "remove changed the user's settings"

step "purge: nothing of the package or its service stays, the user's files do"
dpkg -P halvex-cloud
installed=no
dpkg-query -W halvex-cloud >/dev/null 2>&1 && fail "dpkg still knows halvex-cloud"
for service_path in "$(dirname "$service_copy")" "$state_dir"; do
    [ ! -e "$service_path" ] || fail "purge left the service's $service_path: $(find "$service_path")"
done
listening && fail "something still listens on port $control_port"
pgrep -f "^($service_copy|$packaged_service) " >/dev/null && fail "a service process outlived the purge"
while read -r path; do
    # Folders shared with other packages (/usr, the icon theme) stay.
    if [ -e "$path" ] && ! [ -d "$path" ]; then
        fail "purge left $path"
    fi
done <"$work/installed-paths.txt"
for own_folder in /usr/lib/halvex-cloud /usr/share/halvex-cloud /usr/share/doc/halvex-cloud; do
    [ ! -e "$own_folder" ] || fail "purge left $own_folder"
done
cmp -s "$settings" "$work/settings-before" || fail "purge changed the user's settings"
[ -f "$autostart" ] || fail "purge removed the user's autostart entry"
echo "round trip: install, upgrade, remove and purge as expected"
