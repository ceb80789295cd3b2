#!/bin/sh
# Two copies of the control in two folders, registered per user one after
# the other: unregistering the copy that is not registered leaves the other's
# registration whole and says so; the registered file named by another path
# (through a link to its folder) is unregistered; a copy in a folder whose
# path is longer than Windows loads from is refused and leaves nothing behind.
#   register_copies.sh SESSION DLL CHECK WORKDIR
set -u
session=$1
dll=$2
check=$3
work=$4
name=$(basename "$dll")
failures=0
expect() {
    # expect WHAT EXIT-STATUS-WANTED COMMAND...
    what=$1
    want=$2
    shift 2
    "$@"
    got=$?
    if { [ "$want" = 0 ] && [ $got -ne 0 ]; } || { [ "$want" != 0 ] && [ $got -eq 0 ]; }; then
        echo "FAILED: $what (exit status $got)"
        failures=$((failures + 1))
    fi
}

rm -rf "$work"
mkdir -p "$work/a" "$work/b"
cp "$dll" "$work/a/$name"
cp "$dll" "$work/b/$name"
expect "register B" 0 "$session" run regsvr32 /s /n /i:user "$work/b/$name"
expect "unregistering A, which is not the registered copy, fails" 1 "$session" run regsvr32 /u /s /n /i:user "$work/a/$name"
expect "B's registration whole after A's removal" 0 "$session" run "$check" user "$work/b/$name"
expect "unregister B" 0 "$session" run regsvr32 /u /s /n /i:user "$work/b/$name"
expect "nothing left after B's removal" 0 "$session" run "$check" absent-user "$work/b/$name"

# The same file by two paths: registered through a link to its folder (on
# Windows a junction, a subst drive or a short 8.3 name do the same),
# unregistered by its own path.
ln -s "$work/b" "$work/link-to-b"
expect "register B through the link" 0 "$session" run regsvr32 /s /n /i:user "$work/link-to-b/$name"
expect "B's registration through the link there" 0 "$session" run "$check" user "$work/link-to-b/$name"
expect "unregister the same file by its own path" 0 "$session" run regsvr32 /u /s /n /i:user "$work/b/$name"
expect "nothing left after the removal by the other path" 0 "$session" run "$check" absent-user "$work/b/$name"
"$session" run regsvr32 /u /s /n /i:user "$work/link-to-b/$name" >/dev/null 2>&1

# 13 levels of 20 characters: over MAX_PATH (260) with the file name.
deep="$work"
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13; do
    deep="$deep/folder-of-depth-$(printf %03d $i)"
done
mkdir -p "$deep"
cp "$dll" "$deep/$name"
expect "registration from a path over MAX_PATH refused" 1 "$session" run regsvr32 /s /n /i:user "$deep/$name"
expect "nothing left after the refused registration" 0 "$session" run "$check" absent-user "$work/b/$name"
"$session" run regsvr32 /u /s /n /i:user "$deep/$name" >/dev/null 2>&1

rm -rf "$work"
echo "register_copies: $failures failure(s)"
[ $failures -eq 0 ]
