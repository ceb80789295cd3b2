#!/bin/sh
# Checks LEVRIX's two udev rules files in a rules folder (installed or
# unpacked): 70-levrix.rules gives the seat user the controller's hidraw
# node and nothing else; 70-levrix-uinput.rules gives /dev/uinput and
# nothing else, so that removing it takes exactly that away. Access only
# through uaccess, never by mode or group. Prints the ids the hidraw rule
# names (vvvv:pppp); with VENDOR and PRODUCT (four lower-case hex digits
# each) they must be those.
# check-udev-rules.sh RULES_DIR [VENDOR PRODUCT]
set -eu
dir=$1 vendor=${2:-} product=${3:-}

fail() {
    echo "check-udev-rules.sh: $*" >&2
    exit 1
}
# The rules of a file: what is not a comment or blank.
rules() {
    [ -f "$1" ] || fail "$1 does not exist"
    grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' "$1" || true
}

hidraw="$dir/70-levrix.rules"
uinput="$dir/70-levrix-uinput.rules"
for f in "$hidraw" "$uinput"; do
    if rules "$f" | grep -n -e 'MODE' -e 'GROUP' -e 'OWNER' >&2; then
        fail "$f must grant access through uaccess only"
    fi
    [ "$(rules "$f" | wc -l)" -eq 1 ] || fail "$f must hold exactly one rule, not: $(rules "$f")"
done

line=$(rules "$hidraw")
ids=$(printf '%s\n' "$line" |
    sed -n 's/^SUBSYSTEM=="hidraw", ATTRS{idVendor}=="\([0-9a-f]\{4\}\)", ATTRS{idProduct}=="\([0-9a-f]\{4\}\)", TAG+="uaccess"$/\1:\2/p')
[ -n "$ids" ] || fail "$hidraw: not the controller's hidraw rule: $line"
if [ -n "$vendor" ] && [ "$ids" != "$vendor:$product" ]; then
    fail "$hidraw names $ids, not this build's $vendor:$product"
fi

want='KERNEL=="uinput", SUBSYSTEM=="misc", TAG+="uaccess", OPTIONS+="static_node=uinput"'
[ "$(rules "$uinput")" = "$want" ] || fail "$uinput: not the uinput rule: $(rules "$uinput")"
echo "$ids"
