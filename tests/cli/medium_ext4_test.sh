#!/usr/bin/env bash
# vantor-cli's whole-medium forms on an ext4 image of their own on a loop device (or a tmpfs
# where no loop device can be had). --fill --force and a fresh --fill killed at their first
# steps: whatever the point, what is left is either no fill or the new one, resumable, and a
# check after never accuses the good medium. The points are each removal, rename, in-place
# write and sync of the first steps (a SIGKILL sent by strace as the call is made), and then
# kills after random short delays. And a check file whose inode the medium spoilt counts as
# missing.
set -euo pipefail

if [[ -z ${VANTOR_MEDIUM_EXT4_NS:-} && $(id -u) == 0 ]] && command -v unshare >/dev/null &&
    unshare --mount --propagation private true 2>/dev/null; then
    VANTOR_MEDIUM_EXT4_NS=1 exec unshare --mount --propagation private "$0" "$@"
fi

cli=${1:?usage: medium_ext4_test.sh PATH_TO_VANTOR_CLI}
cli=$(realpath "$cli")
work=$(mktemp -d)
medium=$work/medium
mounted=
loop=
fs=tmpfs
cleanup() {
    if [[ -n $mounted ]]; then
        umount "$medium" 2>/dev/null || umount -l "$medium" 2>/dev/null || true
    fi
    if [[ -n $loop ]]; then
        losetup -d "$loop" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=../support/shell_cases.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_cases.sh"

export XDG_STATE_HOME=$work/state
mkdir "$medium"
if [[ $(id -u) != 0 ]]; then
    echo "skipped: needs root, for a file system of its own (a fill takes all of its room)"
    exit 77
fi
# ext4 keeps room of its own besides the files, which is where a record written last would
# find none.
if command -v mkfs.ext4 >/dev/null && truncate -s 64M "$work/image" &&
    mkfs.ext4 -q -F -m 0 -b 4096 -O metadata_csum "$work/image" >/dev/null 2>&1 &&
    loop=$(losetup --find --show "$work/image" 2>/dev/null) &&
    mount -t ext4 "$loop" "$medium" 2>/dev/null; then
    mounted=yes
    fs=ext4
    echo "on ext4 of 64 MiB on $loop"
elif mount -t tmpfs -o size=48m vantor-medium-ext4-test "$medium" 2>/dev/null; then
    mounted=yes
    echo "on a tmpfs of 48 MiB"
else
    echo "skipped: no file system of its own can be mounted here"
    exit 77
fi

run() {
    rc=0
    "$cli" "$@" </dev/null >"$work/out" 2>"$work/err" || rc=$?
}
fill_args=(--seed=5 --piece=8M)

# What a kill left: resumed, the check finds every byte good; or there is no fill, and a new
# one makes a good medium again. Never a record the medium seems to have lost.
settle() {
    local what=$1
    run --fill --resume "${fill_args[@]:1}" "$medium"
    local resumed=$rc err
    err=$(cat "$work/err")
    if [[ $err == *"gone from the medium"* || $err == *"No space left"* ]]; then
        problem "$what: --fill --resume: $err"
    fi
    if ((resumed != 0)); then
        [[ $resumed == 1 && $err == *"No fill to resume here"* ]] ||
            problem "$what: --fill --resume exit $resumed: $err"
        run --check "$medium"
        ((rc != 3)) || problem "$what: --check of no fill says the medium lost data: $(cat "$work/out")"
        run --fill --force "${fill_args[@]}" "$medium"
        ((rc == 0)) || problem "$what: --fill --force after it: exit $rc: $(cat "$work/err")"
    fi
    run --check --json "$medium"
    ((rc == 0)) || problem "$what: --check exit $rc: $(head -c 600 "$work/out") $(cat "$work/err")"
    local left
    left=$(find "$XDG_STATE_HOME" -name '*.new' 2>/dev/null)
    [[ -z $left ]] || problem "$what: left in the state folder: $left"
}

run --fill "${fill_args[@]}" "$medium"
((rc == 0)) || { echo "the first fill failed: $(cat "$work/err")"; exit 1; }

# Each call of the first steps in turn, the process killed as it makes it.
if command -v strace >/dev/null && strace -qq -o /dev/null true 2>/dev/null; then
    points=0
    for calls in unlink,unlinkat rename,renameat,renameat2 pwrite64 fsync,fdatasync; do
        for when in 1 2 3; do
            (strace -f -qq -o /dev/null -e trace="$calls" \
                -e inject="$calls":signal=KILL:when=$when \
                "$cli" --fill --force "${fill_args[@]}" "$medium" </dev/null >/dev/null || true) 2>/dev/null
            settle "--force killed at $calls call $when"
            points=$((points + 1))
        done
    done
    count_case "--fill --force killed at each of its first $points steps leaves no fill or the new one"

    rm -rf "${medium:?}/vantor-fill" "$XDG_STATE_HOME"
    (strace -f -qq -o /dev/null -e trace=rename,renameat,renameat2 \
        -e inject=rename,renameat,renameat2:signal=KILL:when=1 \
        "$cli" --fill "${fill_args[@]}" "$medium" </dev/null >/dev/null || true) 2>/dev/null
    run --fill --resume "${fill_args[@]:1}" "$medium"
    [[ $rc == 1 && $(cat "$work/err") == *"stopped before its first record"* ]] ||
        problem "a fill killed before its first record: resume exit $rc: $(cat "$work/err")"
    left=$(find "$XDG_STATE_HOME" -name '*.new' 2>/dev/null)
    [[ -z $left ]] || problem "left in the state folder: $left"
    run --fill "${fill_args[@]}" "$medium"
    ((rc == 0)) || problem "a new fill after it: exit $rc: $(cat "$work/err")"
    count_case "a fresh fill killed before its first record leaves nothing half-made, and says so"
else
    echo "(no strace here: the kills at each step are left out)"
    run --fill --force "${fill_args[@]}" "$medium"
fi

# And at random points of the first milliseconds, the way a user's kill lands.
rounds=30
for ((round = 1; round <= rounds; ++round)); do
    delay=0.00$((RANDOM % 6 + 1))
    "$cli" --fill --force "${fill_args[@]}" "$medium" </dev/null >/dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    settle "round $round, --force killed after ${delay} s"
done
count_case "--fill --force killed after random short delays, $rounds times"

# A medium that overwrote a check file's inode: ext4 finds its checksum wrong and the file
# cannot be opened ("Bad message"); the file is lost as a removed one is, so its bytes count
# as missing, and every other byte is still accounted for.
if [[ $fs == ext4 ]] && command -v debugfs >/dev/null; then
    run --fill --force --json "${fill_args[@]}" "$medium"
    total=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["total"])' "$work/out")
    spoilt=$medium/vantor-fill/000001.fill
    inode=$(stat -c %i "$spoilt")
    length=$(stat -c %s "$spoilt")
    umount "$medium"
    mounted=
    place=$(debugfs -R "imap <$inode>" "$loop" 2>/dev/null | sed -n 's/.*located at block \([0-9]*\), offset \(0x[0-9a-f]*\).*/\1 \2/p')
    python3 - "$loop" $place <<'PY'
import os, sys
device, block, offset = sys.argv[1], int(sys.argv[2]), int(sys.argv[3], 16)
at = block * 4096 + offset + 4  # the inode's size: its checksum no longer agrees
fd = os.open(device, os.O_RDWR)
size = os.pread(fd, 4, at)
os.pwrite(fd, bytes(b ^ 0x5a for b in size), at)
os.fsync(fd)
os.close(fd)
PY
    mount -t ext4 -o errors=continue "$loop" "$medium"
    mounted=yes
    run --check --json "$medium"
    ((rc == 3)) || problem "exit $rc, not 3: $(cat "$work/err")"
    python3 - "$work/out" "$total" "$length" <<'PY' || problem "the report: $(head -c 900 "$work/out")"
import json, sys
report, total, length = json.load(open(sys.argv[1])), int(sys.argv[2]), int(sys.argv[3])
b = report["bytes"]
assert report["total"] == total and sum(b.values()) == total, b
assert b["missing"] == length and b["unreadable"] == 0, b
assert b["good"] == total - length, b
assert any("Bad message" in w for w in report["warnings"]), report["warnings"]
PY
    count_case "a check file ext4 can no longer open (Bad message) counts as missing"
else
    echo "(not on ext4 here: the spoilt inode is left out)"
fi

echo "$passed passed, $failed failed"
((failed == 0))
