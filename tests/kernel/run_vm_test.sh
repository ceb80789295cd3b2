#!/usr/bin/env bash
# Boots Debian's kernel in qemu (plain emulation, no KVM) with a busybox
# initramfs holding the uhid, hidraw and uinput modules and the test programs,
# runs levrix_vm_check and the uinput round trip there, and checks the lines
# they print on the serial console.
#
#   run_vm_test.sh [--controller=uhid|usb|usb-flood] --check=PROGRAM
#                  [--key-tests=PROGRAM] --cache=DIR --work=DIR [--skip=REASON]
#
# --controller=usb makes the controller a USB device instead: a configfs
# gadget with the HID function on the dummy host controller (modules
# configfs, usbcore, udc-core, dummy_hcd, libcomposite, usb_f_hid, usbhid), and
# runs `levrix_vm_check --usb`; --controller=usb-flood runs only its flood of
# reports (`levrix_vm_check --usb --flood`).
#
# The kernel package (linux-image-<version>-amd64, the one linux-image-amd64
# depends on) is fetched with `apt-get download` into the cache folder and
# unpacked there once. Exits 0 when every check passed, 1 on a failure (the
# failed checks are named), 77 when the test cannot run here (the reason is
# printed): no qemu, no busybox-static, no kernel package to be had.
set -uo pipefail

check_prog="" key_tests="" cache="" work="" skip="" controller=uhid
for arg in "$@"; do
  case "$arg" in
    --controller=uhid|--controller=usb|--controller=usb-flood) controller="${arg#*=}" ;;
    --check=*) check_prog="${arg#*=}" ;;
    --key-tests=*) key_tests="${arg#*=}" ;;
    --cache=*) cache="${arg#*=}" ;;
    --work=*) work="${arg#*=}" ;;
    --skip=*) skip="${arg#*=}" ;;
    *) echo "unknown argument: $arg" >&2; exit 2 ;;
  esac
done

skip_with() { echo "SKIPPED: $*"; exit 77; }
fail_with() { echo "FAILED: $*"; exit 1; }

[ -z "$skip" ] || skip_with "$skip"
[ -x "$check_prog" ] || fail_with "no test program at '$check_prog'"
[ -n "$cache" ] && [ -n "$work" ] || fail_with "--cache and --work are needed"

qemu=$(command -v qemu-system-x86_64) || skip_with "qemu-system-x86_64 not found (Debian package qemu-system-x86)"
busybox=/bin/busybox
if [ ! -x "$busybox" ] || ldd "$busybox" >/dev/null 2>&1; then
  skip_with "no static busybox at /bin/busybox (Debian package busybox-static)"
fi
for tool in xz dpkg-deb ldd; do
  command -v "$tool" >/dev/null || skip_with "$tool not found"
done

# ---- the kernel ---------------------------------------------------------------
mkdir -p "$cache" "$work" || fail_with "cannot create $cache or $work"
pkg=""
if command -v apt-cache >/dev/null; then
  pkg=$(apt-cache depends linux-image-amd64 2>/dev/null |
        awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
fi
if [ -z "$pkg" ]; then
  # No package lists: take a kernel unpacked by an earlier run.
  pkg=$(ls -1 "$cache" 2>/dev/null | grep '^linux-image-' | sort -V | tail -n 1)
  [ -n "$pkg" ] || skip_with "apt-cache does not know linux-image-amd64 and no kernel is cached in $cache"
fi
# Unpacks the .deb in folder $1 and takes the kernel out; moves $1 to $2.
unpack_kernel() {
  local tmp=$1 dest=$2 deb vmlinuz offset
  deb=$(ls "$tmp"/*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || skip_with "apt-get download $pkg gave no .deb"
  dpkg-deb -x "$deb" "$tmp/root" || fail_with "dpkg-deb -x $deb failed"
  vmlinuz=$(ls "$tmp"/root/boot/vmlinuz-* 2>/dev/null | head -n 1)
  [ -n "$vmlinuz" ] || fail_with "$deb holds no /boot/vmlinuz-*"
  # The ELF kernel is the xz stream inside the bzImage; booting it directly
  # (qemu's PVH entry) spares the slow decompression under emulation.
  offset=$(LC_ALL=C grep -aboP '\xFD7zXZ\x00' "$vmlinuz" | head -n 1 | cut -d: -f1)
  [ -n "$offset" ] || fail_with "no xz stream in $vmlinuz"
  tail -c +$((offset + 1)) "$vmlinuz" | xz -dcq >"$tmp/vmlinux" 2>/dev/null
  [ "$(head -c 4 "$tmp/vmlinux" | od -An -c | tr -d ' ')" = '177ELF' ] ||
    fail_with "what was unpacked from $vmlinuz is not an ELF kernel"
  rm -f "$deb"
  rm -rf "$dest" && mv "$tmp" "$dest" || fail_with "cannot move $tmp to $dest"
}

kdir="$cache/$pkg"
if [ ! -s "$kdir/vmlinux" ]; then
  echo "== fetching $pkg into $cache"
  rm -rf "$kdir.tmp" && mkdir -p "$kdir.tmp" || fail_with "cannot create $kdir.tmp"
  if ( cd "$kdir.tmp" && apt-get download -q "$pkg" ) >"$kdir.tmp/download.log" 2>&1; then
    unpack_kernel "$kdir.tmp" "$kdir"
  else
    why=$(tail -n 2 "$kdir.tmp/download.log" | tr '\n' ' ')
    rm -rf "$kdir.tmp"
    # The package lists may name a kernel that cannot be had now: take one
    # an earlier run unpacked.
    older=$(for d in "$cache"/linux-image-*; do [ -s "$d/vmlinux" ] && echo "$d"; done |
            sort -V | tail -n 1)
    [ -n "$older" ] || skip_with "apt-get download $pkg failed: $why"
    echo "== apt-get download $pkg failed ($why); using $(basename "$older")"
    kdir=$older
    pkg=$(basename "$older")
  fi
fi
kver=$(ls "$kdir/root/lib/modules" | head -n 1)
moddir="$kdir/root/lib/modules/$kver/kernel"

# ---- the initramfs ------------------------------------------------------------
root="$work/root"
rm -rf "$root" && mkdir -p "$root"/{bin,dev,proc,sys,modules,test,tmp} || fail_with "cannot create $root"
cp "$busybox" "$root/bin/busybox"
# Loaded in this order: hid-generic before the device is made, or no hidraw
# node appears (there is no udev to load it later).
modules="drivers/hid/hid.ko drivers/hid/hid-generic.ko drivers/hid/uhid.ko
         drivers/input/evdev.ko drivers/input/misc/uinput.ko"
check_args=""
if [ "$controller" != uhid ]; then
  # In the order of their dependencies (there is no modules.dep to go by).
  modules="fs/configfs/configfs.ko drivers/usb/common/usb-common.ko
           drivers/usb/core/usbcore.ko drivers/usb/gadget/udc/udc-core.ko
           drivers/usb/gadget/udc/dummy_hcd.ko drivers/usb/gadget/libcomposite.ko
           drivers/usb/gadget/function/usb_f_hid.ko drivers/hid/hid.ko
           drivers/hid/hid-generic.ko drivers/hid/usbhid/usbhid.ko
           drivers/input/evdev.ko drivers/input/misc/uinput.ko"
  check_args="--usb"
  [ "$controller" = usb-flood ] && check_args="--usb --flood"
fi
names=""
for m in $modules; do
  name=$(basename "$m" .ko)
  if [ -f "$moddir/$m" ]; then
    cp "$moddir/$m" "$root/modules/$name.ko"
  elif [ -f "$moddir/$m.xz" ]; then
    xz -dc "$moddir/$m.xz" >"$root/modules/$name.ko"
  else
    continue  # built into this kernel
  fi
  names="$names $name"
done
copy_with_libs() {
  cp "$1" "$root/test/" || fail_with "cannot copy $1"
  ldd "$1" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' | while read -r lib; do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
}
copy_with_libs "$check_prog"
run_roundtrip=0
if [ -n "$key_tests" ] && [ -x "$key_tests" ]; then
  copy_with_libs "$key_tests"
  run_roundtrip=1
fi
cat >"$root/init" <<INIT
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in $names; do
  insmod /modules/\$m.ko || echo "VMTEST insmod \$m failed"
done
[ -d /sys/kernel/config ] && mount -t configfs none /sys/kernel/config
echo "VMTEST BOOTED"
/test/$(basename "$check_prog") $check_args
if [ $run_roundtrip = 1 ]; then
  /test/$(basename "$key_tests") --gtest_filter=UinputKeySink.RoundTripThroughTheKernel
  echo "ROUNDTRIP RESULT=\$?"
fi
poweroff -f
INIT
chmod +x "$root/init"
( cd "$root" && find . | "$busybox" cpio -o -H newc 2>/dev/null ) >"$work/initramfs.cpio" ||
  fail_with "cannot build the initramfs"

# ---- the run ------------------------------------------------------------------
console="$work/console.log"
echo "== booting $pkg under qemu (TCG), controller: $controller"
start=$(date +%s%N)
# The flood's host works off its backlog for minutes under emulation.
limit=500
[ "$controller" = usb-flood ] && limit=840
timeout $limit "$qemu" -accel tcg -m 256M -nodefaults -display none -serial stdio -no-reboot \
  -kernel "$kdir/vmlinux" -initrd "$work/initramfs.cpio" \
  -append 'console=ttyS0 quiet panic=-1 rdinit=/init' </dev/null >"$console" 2>&1
qemu_status=$?
end=$(date +%s%N)
awk -v ns=$((end - start)) -v rc=$qemu_status 'BEGIN { printf "== VM run: %.1f s (qemu exit %d)\n", ns / 1e9, rc }'

grep -E '^(CHECK|INFO|VMTEST|ROUNDTRIP)' "$console" | tr -d '\r'
failures=()
[ "$qemu_status" -eq 124 ] && failures+=("qemu did not end within $limit s")
grep -q 'VMTEST BOOTED' "$console" || failures+=("the VM did not reach /init (see $console)")
grep -q 'VMTEST insmod' "$console" && failures+=("a kernel module did not load: $(grep 'VMTEST insmod' "$console" | tr -d '\r' | tr '\n' ' ')")
while IFS= read -r line; do
  failures+=("${line#CHECK FAIL }")
done < <(grep '^CHECK FAIL' "$console" | tr -d '\r')
grep -q '^VMTEST RESULT=0' "$console" || failures+=("levrix_vm_check did not report success (no 'VMTEST RESULT=0')")
if [ $run_roundtrip = 1 ]; then
  if ! grep -q '^ROUNDTRIP RESULT=0' "$console" || grep -q '^\[  SKIPPED \]' "$console"; then
    failures+=("UinputKeySink.RoundTripThroughTheKernel failed or was skipped in the VM")
  fi
fi
if [ ${#failures[@]} -gt 0 ]; then
  echo "== console (last 60 lines):"
  tail -n 60 "$console" | tr -d '\r'
  echo "== FAILED:"
  printf '  - %s\n' "${failures[@]}"
  exit 1
fi
echo "== all checks passed in the VM"
exit 0
