#!/usr/bin/env bash
# Checks a LEVRIX Debian package: it holds every file of installed-files.txt
# under /usr and nothing outside /usr, and its two udev rules files give the
# seat user the controller (with IDS, vvvv:pppp, the one of these ids) and
# /dev/uinput, each in its own file. As root with apt, it also installs the
# package, runs /usr/bin/levrix --version, which must name the rule's ids,
# removes it again and checks that no file of it is left.
# check-deb.sh PATH/levrix_VERSION_ARCH.deb [IDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deb=${1:?usage: check-deb.sh PATH/levrix_VERSION_ARCH.deb [vvvv:pppp]}
want_ids=${2:-}
[ -f "$deb" ] || { echo "check-deb.sh: $deb does not exist" >&2; exit 1; }
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")

fail() {
    echo "check-deb.sh: $*" >&2
    exit 1
}

expected=$(grep -v -e '^#' -e '^$' "$here/installed-files.txt" | sed 's|^|/usr/|' | sort)

echo "== dpkg --info"
dpkg-deb --field "$deb"
echo "== dpkg --contents"
contents=$(dpkg --contents "$deb")
printf '%s\n' "$contents"
# Column 6 is the path as ./usr/...; directories end in /.
files=$(printf '%s\n' "$contents" | awk '{print $6}' | grep -v '/$' | sed 's|^\.||' | sort)

missing=$(comm -23 <(printf '%s\n' "$expected") <(printf '%s\n' "$files"))
[ -z "$missing" ] || fail "missing from the package: $missing"
outside=$(printf '%s\n' "$files" | grep -v '^/usr/' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
echo "== all $(printf '%s\n' "$expected" | wc -l) files are in the package"

dpkg-deb --field "$deb" Depends | grep -q 'libqt6widgets6' ||
    fail "Depends has no Qt library: were the dependencies computed?"
for plugins in qt6-qpa-plugins qt6-wayland; do
    dpkg-deb --field "$deb" Depends | grep -qw "$plugins" ||
        fail "Depends has no $plugins: no window on that kind of desktop"
done
for script in postinst postrm; do
    dpkg-deb --info "$deb" "$script" >/dev/null || fail "no $script"
done

echo "== udev rules"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
ids=$("$here/check-udev-rules.sh" "$unpacked/usr/lib/udev/rules.d" ${want_ids:+"${want_ids%:*}" "${want_ids#*:}"}) ||
    fail "the udev rules are wrong (above)"
echo "== the controller rule names $ids; /dev/uinput is in 70-levrix-uinput.rules"

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "== not root or no apt-get: install, run and remove skipped"
    exit 0
fi

echo "== apt-get install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null ||
    fail "apt-get install failed"
for f in $expected; do
    [ -e "$f" ] || fail "$f not installed"
done
echo "== /usr/bin/levrix --version"
version=$(/usr/bin/levrix --version) || fail "/usr/bin/levrix --version failed"
printf '%s\n' "$version"
printf '%s\n' "$version" | grep -q "^controller: USB $ids" ||
    fail "/usr/bin/levrix --version does not name the controller $ids of the udev rule"
/usr/bin/levrix-replay --help >/dev/null || fail "/usr/bin/levrix-replay --help failed"

echo "== apt-get remove"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq levrix >/dev/null ||
    fail "apt-get remove failed"
for f in $expected; do
    [ ! -e "$f" ] || fail "$f is left after removal"
done
if dpkg-query -W -f='${Status}' levrix 2>/dev/null | grep -q 'install ok installed'; then
    fail "levrix is still installed"
fi
echo "== removed; no file left"
# remove keeps the package's record (its postrm runs again on purge); purge
# runs that path too and leaves the machine as it was.
dpkg --purge levrix >/dev/null || fail "dpkg --purge failed"
if dpkg-query -W levrix >/dev/null 2>&1; then
    fail "levrix is still known to dpkg after purge"
fi
echo "== purged"
