#!/usr/bin/env bash
# No process to spare: as an unprivileged user whose process limit is the window's own thread
# count, the chooser opens, says that it cannot read the folders, works on and closes, and the
# program ends normally. Skips (77) where no unprivileged user can be taken on.
# Usage: chooser_exit_no_process_test.sh CHECK_PROGRAM
set -uo pipefail
check=$1
[ "$(id -u)" -eq 0 ] || { echo "not root: no other user to become"; exit 77; }
command -v setpriv >/dev/null || { echo "no setpriv"; exit 77; }
id nobody >/dev/null 2>&1 || { echo "no user nobody"; exit 77; }
group=$(id -gn nobody)
# The user must reach the program: a build under a private home cannot be run as nobody.
setpriv --reuid=nobody --regid="$group" --clear-groups test -x "$check" ||
    { echo "nobody cannot run $check"; exit 77; }

status=0
ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 timeout --kill-after=5 30 \
    setpriv --reuid=nobody --regid="$group" --clear-groups "$check" /tmp nproc || status=$?
case $status in
0) echo "PASS" ;;
4) echo "the chooser did not say why it could not read the folders"; exit 1 ;;
124) echo "the program did not end"; exit 1 ;;
*) echo "the program ended with status $status"; exit 1 ;;
esac
