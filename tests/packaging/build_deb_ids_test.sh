#!/usr/bin/env bash
# packaging/build-deb.sh refuses to build a package without the controller's
# ids, or with the development placeholder, before it configures anything,
# and says how to find the ids.
# build_deb_ids_test.sh BUILD_DEB WORK_DIR
set -u
build_deb=$1 work=$2
scratch="$work/build-deb-ids"
rm -rf "$scratch"

failed=0
# name|arguments, one row each; none may lead to a build.
while IFS='|' read -r name arguments; do
    read -r -a argv <<<"$arguments"
    out=$("$build_deb" --build-dir "$scratch" "${argv[@]}" 2>&1 >/dev/null)
    status=$?
    problems=""
    [ "$status" -eq 1 ] || problems+=" exit status $status, not 1;"
    for word in "lsusb" "/sys/class/hidraw/hidrawN/device/uevent" "HID_ID=" \
        "-DLEVRIX_CONTROLLER_VENDOR_ID=" "-DLEVRIX_CONTROLLER_PRODUCT_ID="; do
        case $out in
            *"$word"*) ;;
            *) problems+=" no '$word' in the message;" ;;
        esac
    done
    [ "$(printf '%s\n' "$out" | head -n 1 | cut -c1-14)" = "build-deb.sh: " ] ||
        problems+=" the first line does not name build-deb.sh;"
    [ ! -e "$scratch" ] || problems+=" it configured $scratch;"
    if [ -n "$problems" ]; then
        echo "FAIL $name:$problems"
        printf '%s\n' "$out" | sed 's/^/    /'
        failed=1
        rm -rf "$scratch"
    else
        echo "ok   $name"
    fi
done <<'ROWS'
NoIds|
OtherDefinitionsOnly|-DCMAKE_CXX_COMPILER=g++ -DLEVRIX_WERROR=OFF
VendorOnly|-DLEVRIX_CONTROLLER_VENDOR_ID=0x1234
ProductOnly|-D LEVRIX_CONTROLLER_PRODUCT_ID=0x0042
EmptyValues|-DLEVRIX_CONTROLLER_VENDOR_ID= -DLEVRIX_CONTROLLER_PRODUCT_ID=
Placeholder|-DLEVRIX_CONTROLLER_VENDOR_ID=0xFFFF -DLEVRIX_CONTROLLER_PRODUCT_ID=0xFFFF
PlaceholderOtherSpelling|-DLEVRIX_CONTROLLER_VENDOR_ID:STRING=65535 -D LEVRIX_CONTROLLER_PRODUCT_ID=0xffff
ROWS
exit "$failed"
