#!/usr/bin/env bash
# The program ends at once after its chooser has met a mount that never answers. Skips (77)
# where no such mount can be made here: no FUSE, no fusepy, or no right to mount.
# Usage: chooser_exit_test.sh CHECK_PROGRAM
set -uo pipefail
check=$1
here=$(dirname "$0")/../support
[ -e /dev/fuse ] || { echo "no /dev/fuse"; exit 77; }
/usr/bin/python3 -c 'import fusepy' 2>/dev/null || { echo "no fusepy"; exit 77; }

# In a folder of its own: whatever lists a folder that holds the mount would wait on it too.
work=$(mktemp -d "${TMPDIR:-/tmp}/vantor-hang.XXXXXX")
mkdir "$work/mnt"
/usr/bin/python3 "$here/hang_fs.py" "$work/mnt" 2>"$work/fs.log" &
fs=$!
primer=
cleanup() {
    kill -9 "$fs" 2>/dev/null  # aborts every look-up still waiting
    wait "$fs" $primer 2>/dev/null
    umount -l "$work/mnt" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do
    grep -q " $work/mnt fuse" /proc/mounts && break
    kill -0 "$fs" 2>/dev/null || { cat "$work/fs.log"; echo "cannot mount"; exit 77; }
    sleep 0.1
done
grep -q " $work/mnt fuse" /proc/mounts || { echo "cannot mount"; exit 77; }

# Generous: the chooser is cancelled after 1.5 s, and a hang is for ever.
# A leak check at exit stops every thread first, and a thread waiting on the mount never stops:
# under the sanitizers the check is left out here (the other tests make it).
run_check() {
    ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 timeout -s KILL 30 "$check" "$work" "$@"
    local status=$?
    if [ "$status" -eq 137 ]; then
        echo "the program did not end: it waited on the mount ($*)"
        exit 1
    fi
    [ "$status" -eq 0 ] || exit "$status"
}

# The probe is the first to meet the mount: its look-up is taken by the server, which never
# answers, and no signal ends a wait for that answer.
run_check probe

# From now on the mount's calls wait in the kernel: the folder model's worker waits too.
ls "$work/mnt/hold" >/dev/null 2>&1 &
primer=$!
run_check
