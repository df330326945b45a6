#!/usr/bin/env bash
# Builds the Debian package halvex-cloud_<version>_<arch>.deb: a release build
# in build/package (kept, so a second run only rebuilds what changed), then
# CPack. Prints the package's path. The package is written to OUTDIR when one
# is given, else to build/package.
#
#   scripts/package.sh [OUTDIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

build="$root/build/package"
out=$(realpath -m "${1:-$build}")
mkdir -p "$out"

# The compiler and linker flags a Debian package build uses: optimisation,
# fortified functions, stack protector, read-only relocations bound at start.
# Debug information is left out: the package is stripped anyway, and it is
# much of the build's time.
# From the source folder, which its file prefix map names, wherever this is run.
eval "$(cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
CXXFLAGS=${CXXFLAGS//-g /}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DHALVEX_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS -DNDEBUG" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
    -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    -DHALVEX_PRECOMPILE_HEADERS=ON >/dev/null
# Only what the package holds: the screenshot and benchmark tools are left out.
cmake --build "$build" -j2 --target halvex_cloud tessarine halvex_packaging_files

# fakeroot: CPack's strip and dpkg-shlibdeps see the files as root's, as the
# package records them.
(cd "$build" && fakeroot cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/halvex-cloud_*.deb
