#!/usr/bin/env bash
# Builds the Debian package: a release build into build/package, installed
# under /usr, without tests; then cpack. Prints the package's path.
# Needs dpkg-dev (dpkg-shlibdeps computes the dependencies) besides the
# build's own packages.
#
# build-deb.sh [--build-dir DIR] -DLEVRIX_CONTROLLER_VENDOR_ID=0xVVVV \
#              -DLEVRIX_CONTROLLER_PRODUCT_ID=0xPPPP [more -D arguments]
#
# The controller's ids are required: the package's udev rule gives the user
# at the seat access to the device with these ids, and the development
# placeholder (0xFFFF:0xFFFF) matches no device at all. The other arguments
# go to the configure step. --build-dir builds in DIR instead of
# build/package, for example in the release preset's tree when it has been
# configured with the same ids, so that nothing is compiled twice.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
    echo "build-deb.sh: $*" >&2
    exit 1
}

build=build/package
args=()
vendor="" product=""
while [ $# -gt 0 ]; do
    case $1 in
        --build-dir) [ $# -ge 2 ] || fail "--build-dir needs a folder"
                     build=$2; shift 2; continue ;;
        --build-dir=*) build=${1#--build-dir=}; shift; continue ;;
    esac
    # -DNAME=VALUE, -DNAME:TYPE=VALUE or -D NAME=VALUE.
    definition=""
    if [ "$1" = "-D" ] && [ $# -ge 2 ]; then
        definition=$2
        args+=("$1")
        shift
    elif [ "${1#-D}" != "$1" ]; then
        definition=${1#-D}
    fi
    case $definition in
        LEVRIX_CONTROLLER_VENDOR_ID=* | LEVRIX_CONTROLLER_VENDOR_ID:*=*) vendor=${definition#*=} ;;
        LEVRIX_CONTROLLER_PRODUCT_ID=* | LEVRIX_CONTROLLER_PRODUCT_ID:*=*) product=${definition#*=} ;;
    esac
    args+=("$1")
    shift
done

how_to_find() {
    cat >&2 <<'TEXT'
  With the controller plugged in, `lsusb` lists it as "ID vvvv:pppp", and
  /sys/class/hidraw/hidrawN/device/uevent of its node has HID_ID=0003:0000VVVV:0000PPPP.
  Build with: packaging/build-deb.sh -DLEVRIX_CONTROLLER_VENDOR_ID=0xVVVV -DLEVRIX_CONTROLLER_PRODUCT_ID=0xPPPP
TEXT
}
if [ -z "$vendor" ] || [ -z "$product" ]; then
    echo "build-deb.sh: the controller's USB ids are missing: give both -DLEVRIX_CONTROLLER_VENDOR_ID and -DLEVRIX_CONTROLLER_PRODUCT_ID" >&2
    how_to_find
    exit 1
fi
# The ids' form is checked by the configure step; only the placeholder is
# caught here, however it is written (0xFFFF, 0xffff, 65535).
is_ffff() {
    [[ $1 =~ ^0[xX][0-9a-fA-F]{1,8}$ || $1 =~ ^[1-9][0-9]{0,8}$ ]] || return 1
    [ $(($1)) -eq 65535 ]
}
if is_ffff "$vendor" && is_ffff "$product"; then
    echo "build-deb.sh: $vendor:$product is the development placeholder, not a controller's ids" >&2
    how_to_find
    exit 1
fi

if ! command -v dpkg-shlibdeps >/dev/null 2>&1; then
    fail "dpkg-shlibdeps is missing; install the Debian package dpkg-dev"
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DLEVRIX_BUILD_TESTS=OFF "${args[@]}" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target levrix levrix-replay
(cd "$build" && rm -f levrix_*.deb && cpack -G DEB >/dev/null)
ls "$(cd "$build" && pwd)"/levrix_*.deb
