#!/bin/sh
# Runs a VBScript under Wine's cscript and checks both its exit code and its
# last line: cscript swallows script errors and exits with 0, so a script
# that dies half-way must not pass.
#   run_vbscript.sh WINE_SESSION SCRIPT EXPECTED_LAST_LINE
session=$1
script=$2
expected=$3
out=$("$session" run cscript //nologo "$script" 2>&1)
rc=$?
printf '%s\n' "$out"
last=$(printf '%s\n' "$out" | tr -d '\r' | sed '/^$/d' | tail -n 1)
if [ "$rc" -ne 0 ]; then
    echo "cscript exited with $rc"
    exit 1
fi
if [ "$last" != "$expected" ]; then
    echo "last line \"$last\", expected \"$expected\""
    exit 1
fi
