#!/bin/sh
# cmake --install of the notchbox component into a scratch prefix: exactly
# the library, its links, the header and the .pc arrive; the library exports
# only nb_* and holds no scripted device; and C programs build against the
# installed files with pkg-config: the example runs on the shipped library,
# and the C test suite, compiled against the installed header, runs on the
# test build.
# install_test.sh BUILD_DIR SOURCE_DIR PREFIX LIBDIR INCLUDEDIR CC TEST_LIB_DIR [LDFLAGS...]
set -eu
build=$1 source=$2 prefix=$3 libdir=$4 includedir=$5 cc=$6 testlibdir=$7
shift 7

rm -rf "$prefix"
cmake --install "$build" --component notchbox --prefix "$prefix" >/dev/null

version=$(sed -n 's/^#define NB_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' \
    "$source/notchbox/c/notchbox.h" | paste -sd.)
major=${version%%.*}
expected=$(printf '%s\n' "$includedir/notchbox.h" "$libdir/libnotchbox.so" \
    "$libdir/libnotchbox.so.$major" "$libdir/libnotchbox.so.$version" \
    "$libdir/pkgconfig/notchbox.pc" | sort)
actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
if [ "$expected" != "$actual" ]; then
    echo "installed files differ (- expected, + installed):"
    printf '%s\n' "$expected" >"$prefix.expected"
    printf '%s\n' "$actual" >"$prefix.actual"
    diff -u "$prefix.expected" "$prefix.actual" | tail -n +3
    exit 1
fi

lib="$prefix/$libdir/libnotchbox.so.$version"
soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "libnotchbox.so.$major" ] || { echo "SONAME is '$soname'"; exit 1; }
# Names without their version (nb_create@@NOTCHBOX_1); every one is versioned.
exported=$(nm -D --defined-only "$lib" | awk '{print $3}')
others=$(printf '%s\n' "$exported" | grep -v -e '^nb_[a-z0-9_]*@@NOTCHBOX_1$' -e '^NOTCHBOX_1$' || true)
[ -z "$others" ] || { echo "exported besides nb_*@@NOTCHBOX_1:"; echo "$others"; exit 1; }
printf '%s\n' "$exported" | grep -qx 'nb_create@@NOTCHBOX_1' || { echo "nb_create is not exported"; exit 1; }
if printf '%s\n' "$exported" | grep -q '^nb_test_'; then
    echo "the shipped library exports test hooks"; exit 1
fi
if nm -C "$lib" 2>/dev/null | grep -q 'ScriptedDevice'; then
    echo "the shipped library contains the scripted device"; exit 1
fi

export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
[ "$(pkg-config --modversion notchbox)" = "$version" ] || { echo "pkg-config version"; exit 1; }
flags=$(pkg-config --cflags --libs notchbox)
work="$prefix.work"
rm -rf "$work" && mkdir -p "$work"

# The example, as the README shows it, on the shipped library. No controller
# is expected here: it must run, find none (or one), and see error 382.
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror "$source/notchbox/c/example.c" $flags "$@" \
    -o "$work/example"
LD_LIBRARY_PATH="$prefix/$libdir" "$work/example" 0 >"$work/example.out"
cat "$work/example.out"
grep -qx "libnotchbox $version" "$work/example.out"
grep -qx "ThrottleTol 5" "$work/example.out"
grep -q "^put Throttle: the control raised an error, error 382 (Motrix: " "$work/example.out"

# The C test suite against the installed header: the test hooks' header is
# copied away from the source tree, so "notchbox.h" can only be the installed one.
cp "$source/notchbox/c/notchbox_test.h" "$work/"
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$work" $(pkg-config --cflags notchbox) \
    "$source/tests/notchbox/c/capi_test.c" -L"$testlibdir" -lnotchbox-test "$@" \
    -o "$work/capi_test"
LD_LIBRARY_PATH="$testlibdir" "$work/capi_test" all
echo "installed: $(printf '%s\n' "$actual" | wc -l) files"
