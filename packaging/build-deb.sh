#!/usr/bin/env bash
# Builds the Debian package: a release build into build/package, installed
# under /usr, without tests; then cpack. Prints the package's path.
# Needs dpkg-dev (dpkg-shlibdeps computes the dependencies) besides the
# build's own packages. Arguments go to the configure step
# (-DLEVRIX_CONTROLLER_VENDOR_ID=0x1234 ...).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v dpkg-shlibdeps >/dev/null 2>&1; then
    echo "build-deb.sh: dpkg-shlibdeps is missing; install the Debian package dpkg-dev" >&2
    exit 1
fi

build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DLEVRIX_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target levrix levrix-replay
(cd "$build" && cpack -G DEB >/dev/null)
ls "$PWD/$build"/levrix_*.deb
