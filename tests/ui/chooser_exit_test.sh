#!/usr/bin/env bash
# The program ends at once after its chooser has met a mount that never answers, whichever of its
# calls met it first (a question, a listing, a new folder), and leaves behind only a worker that
# the kernel holds in state D with its kill pending; none once the mount answers, and the mount
# is not kept busy. Skips (77) where no such mount can be made here: no FUSE, no fusepy, or no
# right to mount.
# Usage: chooser_exit_test.sh CHECK_PROGRAM
set -uo pipefail
check=$1
here=$(dirname "$0")/../support
[ -e /dev/fuse ] || { echo "no /dev/fuse"; exit 77; }
/usr/bin/python3 -c 'import fusepy' 2>/dev/null || { echo "no fusepy"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vantor-hang.XXXXXX")
servers=()
mounts=()
waiters=()
cleanup() {
    kill -9 "${servers[@]}" 2>/dev/null  # aborts every look-up still waiting
    wait "${servers[@]}" "${waiters[@]}" 2>/dev/null
    for mount in "${mounts[@]}"; do umount -l "$mount" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

# A mount that never answers at FOLDER/mnt, in a folder of its own: whatever lists a folder that
# holds the mount would wait on it too.
mount_hang() {
    mkdir -p "$1/mnt"
    /usr/bin/python3 "$here/hang_fs.py" "$1/mnt" 2>"$1.log" &
    servers+=($!)
    mounts+=("$1/mnt")
    for _ in $(seq 100); do
        grep -q " $1/mnt fuse" /proc/mounts && return
        kill -0 "${servers[-1]}" 2>/dev/null || { cat "$1.log"; echo "cannot mount"; exit 77; }
        sleep 0.1
    done
    echo "cannot mount"
    exit 77
}

# The chooser is cancelled after 1.5 s, and a hang is for ever: generous. A process with a thread
# in a wait that no signal ends cannot be killed either, so its end is watched for, not forced;
# the servers' end at cleanup lets it go.
# A leak check at exit stops every thread first, and a thread waiting on the mount never stops:
# under the sanitizers the check is left out here (the other tests make it).
run_check() {
    local folder=$1
    shift
    rm -f "$folder.status" "$folder.pid"
    (
        ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 "$check" "$folder" "$@" &
        echo $! >"$folder.pid"
        wait $!
        echo $? >"$folder.ended" && mv "$folder.ended" "$folder.status"
    ) &
    waiters+=($!)
    for _ in $(seq 300); do
        [ -e "$folder.status" ] && break
        sleep 0.1
    done
    if [ ! -e "$folder.status" ]; then
        echo "the program did not end: it waited on the mount ($*)"
        exit 1
    fi
    local status
    status=$(cat "$folder.status")
    [ "$status" -eq 0 ] || { echo "the check ended with status $status ($*)"; exit "$status"; }
    checks+=("$(cat "$folder.pid")")
    left_behind D
}

checks=()
# What the checks run so far have left running, each as "PID STATE": their workers (started
# with --parent=PID), and any copy of a check itself (a forked worker); none may be in a state
# other than the one allowed ($1: D, the kernel's wait on the mount, or none).
workers_of_checks() {
    local pattern="vantor_chooser_exit_check $work/"
    [ ${#checks[@]} -eq 0 ] || pattern="$pattern|--parent=($(IFS='|'; echo "${checks[*]}"))\$"
    pgrep -f -- "$pattern" | while read -r pid; do
        echo "$pid $(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)"
    done
}
left_behind() {
    local allowed=$1 left
    for _ in $(seq 50); do
        left=$(workers_of_checks | awk -v allowed="$allowed" '$2 != allowed')
        [ -z "$left" ] && return
        sleep 0.1
    done
    echo "workers left behind, not in the kernel's wait on the mount (PID STATE):"
    echo "$left"
    ps -o pid,ppid,stat,cmd -p "$(echo "$left" | awk '{ print $1 }' | paste -sd,)" || true
    exit 1
}

# The probe is the first to meet the mount: its look-up is taken by the server, which never
# answers, and no signal ends a wait for that answer.
mount_hang "$work/probe"
run_check "$work/probe" probe

# From now on the mount's calls wait in the kernel: the folder model's worker waits too.
ls "$work/probe/mnt/hold" >/dev/null 2>&1 &
waiters+=($!)
run_check "$work/probe"

# The folder model is the first to list the mount: the server takes that listing and never
# answers it.
mount_hang "$work/list"
run_check "$work/list" list
grep -qx "readdir /" "$work/list.log" || { cat "$work/list.log"; echo "the mount was never listed"; exit 1; }

# Make New Folder on the mount: the new folder's look-up waits for ever, on the worker.
mount_hang "$work/mkdir"
run_check "$work/mkdir" mkdir

# Five questions about the mount: one worker waits on the first, and nothing more is made.
mount_hang "$work/five"
run_check "$work/five" probe5

# Once the mounts answer (their servers gone), no worker is left at all, and nothing holds
# the mounts: they come off without force.
kill -9 "${servers[@]}" 2>/dev/null
wait "${servers[@]}" 2>/dev/null
servers=()
left_behind none
for mount in "${mounts[@]}"; do
    umount "$mount" || { echo "$mount is kept busy"; exit 1; }
done
mounts=()
