#!/bin/sh
# Runs a validator on an installed file and fails on anything it reports,
# hints and notes included. Skipped (exit 77) when the validator is not
# installed, naming the Debian package that has it.
# validate.sh desktop|metainfo|man FILE
set -u
kind=$1 file=$2
case $kind in
    desktop) tool=desktop-file-validate package=desktop-file-utils ;;
    metainfo) tool=appstreamcli package=appstream ;;
    man) tool=man package=man-db ;;
    *) echo "unknown kind $kind"; exit 2 ;;
esac
if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (Debian package $package)"
    exit 77
fi
[ -f "$file" ] || { echo "$file does not exist"; exit 1; }

case $kind in
    desktop) out=$(desktop-file-validate "$file" 2>&1); rc=$? ;;
    # --no-net: the test must not depend on the network; the success line is
    # the only output allowed.
    metainfo)
        out=$(appstreamcli validate --no-net "$file" 2>&1); rc=$?
        out=$(printf '%s\n' "$out" | grep -v -e '^$' -e 'Validation was successful') ;;
    # What lintian runs: groff's warnings on the page, the output discarded.
    man)
        out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
              man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null); rc=$? ;;
esac
if [ $rc -ne 0 ] || [ -n "$out" ]; then
    echo "$tool on $file (exit status $rc):"
    printf '%s\n' "$out"
    exit 1
fi
echo "$tool: $file passes"
