#!/bin/sh
# cmake --install into a scratch root: exactly the files of
# packaging/installed-files.txt arrive, nothing else (no tests, no static
# libraries), the hidraw rule names the controller of this build, and the
# uinput rule is in a file of its own.
# install_test.sh BUILD_DIR SOURCE_DIR STAGE_DIR VENDOR PRODUCT
set -eu
build=$1 source=$2 stage=$3 vendor=$4 product=$5

rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null

expected=$(grep -v -e '^#' -e '^$' "$source/packaging/installed-files.txt" | sed 's|^|usr/|' | sort)
actual=$(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort)
if [ "$expected" != "$actual" ]; then
    echo "installed files differ from packaging/installed-files.txt (- expected, + installed):"
    printf '%s\n' "$expected" >"$stage.expected"
    printf '%s\n' "$actual" >"$stage.actual"
    diff -u "$stage.expected" "$stage.actual" | tail -n +3
    exit 1
fi

"$source/packaging/check-udev-rules.sh" "$stage/usr/lib/udev/rules.d" "$vendor" "$product" >/dev/null || exit 1
for f in usr/bin/levrix usr/bin/levrix-replay; do
    [ -x "$stage/$f" ] || { echo "$f is not executable"; exit 1; }
done
echo "installed: $(printf '%s\n' "$actual" | wc -l) files"
