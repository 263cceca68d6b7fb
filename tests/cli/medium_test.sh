#!/usr/bin/env bash
# vantor-cli --fill, --check and --probe end to end on a small file system of their own (a
# tmpfs; skipped where none can be mounted, since a fill takes a whole file system): the
# reports, the refusals, a damaged and a vanished fill, --force, and resume after SIGKILL and
# SIGINT part-way.
set -euo pipefail

# In a mount namespace of its own where it can have one, so that nothing stays mounted even
# when the test is killed.
if [[ -z ${VANTOR_MEDIUM_TEST_NS:-} && $(id -u) == 0 ]] && command -v unshare >/dev/null &&
    unshare --mount --propagation private true 2>/dev/null; then
    VANTOR_MEDIUM_TEST_NS=1 exec unshare --mount --propagation private "$0" "$@"
fi

cli=${1:?usage: medium_test.sh PATH_TO_VANTOR_CLI}
cli=$(realpath "$cli")
work=$(mktemp -d)
medium=$work/medium
mounted=
cleanup() {
    if [[ -n $mounted ]]; then
        umount "$medium" 2>/dev/null || umount -l "$medium" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=../support/shell_cases.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_cases.sh"

export XDG_STATE_HOME=$work/state
mkdir "$medium"
leave=()
if [[ $(id -u) == 0 ]] && mount -t tmpfs -o size=48m vantor-medium-test "$medium" 2>/dev/null; then
    mounted=yes
    echo "on a tmpfs of 48 MiB"
else
    # Never the disk this runs on: a fill takes all of its room, and others share it.
    echo "skipped: no tmpfs can be mounted here (needs root and a mount namespace that allows it)"
    exit 77
fi

run() {
    rc=0
    "$cli" "$@" </dev/null >"$work/out" 2>"$work/err" || rc=$?
}
expect_rc() { [[ $rc == "$1" ]] || problem "exit $rc, not $1 (stderr: $(cat "$work/err"))"; }
# A field of the JSON report on stdout: bytes.good, seed, bad_ranges.0.belongs_at ...
field() {
    python3 -c '
import json, sys
value = json.load(open(sys.argv[1]))
for key in sys.argv[2].split("."):
    value = value[int(key)] if isinstance(value, list) else value[key]
print("null" if value is None else str(value).lower() if isinstance(value, bool) else value)
' "$work/out" "$1" 2>/dev/null || echo unreadable
}
expect_field() {
    local got
    got=$(field "$1")
    [[ $got == "$2" ]] || problem "$1 is $got, not $2"
}
# The check's counts and ranges, for comparing two checks. Without a file system of our own,
# others' files come and go beside the fill, and its total with them: only its shape counts.
check_summary() {
    python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))
if sys.argv[2]:
    print(r["total"], sorted(r["bytes"].items()), r["bad_ranges"], r["verdict"])
else:
    print(r["bytes"]["good"] == r["total"], r["bad_ranges"], r["verdict"])
' "$work/out" "$mounted"
}
fill_folder=$medium/vantor-fill
block=4096

run --fill --seed=7 --piece=8M --json "${leave[@]}" "$medium"
expect_rc 0
total=$(field total)
expect_field seed 7
expect_field synced true
expect_field complete true
((total > 32 * 1024 * 1024 && total % block == 0)) || problem "filled $total bytes"
expect_field files $(((total + 8 * 1024 * 1024 - 1) / (8 * 1024 * 1024)))
[[ $(stat -c %s "$fill_folder/000000.fill") == $((8 * 1024 * 1024)) ]] ||
    problem "the first check file is not one piece long"
count_case "a fill of the free space, in pieces, synced"

run --fill "$medium"
expect_rc 1
[[ $(wc -l <"$work/err") == 1 && $(cat "$work/err") == *"Already holds a fill"* ]] ||
    problem "stderr: $(cat "$work/err")"
[[ ! -s $work/out ]] || problem "a report on stdout: $(cat "$work/out")"
count_case "a folder that holds a fill is refused without --resume or --force"

run --check --json "$medium"
expect_rc 0
expect_field verdict good
expect_field bytes.good "$total"
expect_field usable_prefix "$total"
expect_field first_bad_offset null
expect_field bad_ranges_count 0
expect_field seed 7
[[ $(field cache) == direct || $(field cache) == dropped ]] || problem "cache is $(field cache)"
check_summary >"$work/good-summary"
count_case "the check of a good fill: every byte good, exit 0"

# A bit flipped in block 10, blocks 20-22 zeroed, block 5 copied onto block 1000 (so it is
# found where it does not belong), and the second file's last block cut off.
python3 - "$fill_folder" <<'PY'
import os, sys
folder = sys.argv[1]
with open(os.path.join(folder, "000000.fill"), "r+b") as f:
    f.seek(4096 * 10 + 100); b = f.read(1); f.seek(4096 * 10 + 100); f.write(bytes([b[0] ^ 4]))
    f.seek(4096 * 20); f.write(bytes(4096 * 3))
    f.seek(4096 * 5); block = f.read(4096); f.seek(4096 * 1000); f.write(block)
    os.fsync(f.fileno())
second = os.path.join(folder, "000001.fill")
os.truncate(second, os.path.getsize(second) - 4096)
PY
run --check --json "$medium"
expect_rc 3
expect_field verdict faulty
expect_field bytes.changed 4096
expect_field bytes.corrupted $((3 * block))
expect_field bytes.aliased 4096
expect_field bytes.missing 4096
expect_field bytes.good $((total - 6 * block))
expect_field usable_prefix $((10 * block))
expect_field first_bad_offset $((10 * block))
expect_field bad_ranges_count 4
expect_field bad_ranges.2.class aliased
expect_field bad_ranges.2.offset $((1000 * block))
expect_field bad_ranges.2.belongs_at $((5 * block))
expect_field bad_ranges.3.offset $((16 * 1024 * 1024 - block))
count_case "a flipped bit, a zeroed range, a block in the wrong place and a cut file are found"

run --check "$medium"
expect_rc 3
grep -q "verdict: faulty" "$work/out" || problem "no faulty verdict: $(cat "$work/out")"
grep -q "belongs at 20480" "$work/out" || problem "the aliased block's home is not named"
count_case "the same for people"

touch "$fill_folder/keep.txt"
run --fill --force --seed=7 --piece=8M --json "${leave[@]}" "$medium"
expect_rc 0
total=$(field total)
[[ -e $fill_folder/keep.txt ]] || problem "--force removed a file that is not the fill's"
rm -f "$fill_folder/keep.txt"
run --check --json "$medium"
expect_rc 0
[[ $(check_summary) == "$(cat "$work/good-summary")" ]] || problem "not the first fill's check: $(check_summary) against $(cat "$work/good-summary")"
count_case "--force starts again and removes only the fill's own files"

rm -rf "$fill_folder"
run --check --json "$medium"
expect_rc 3
expect_field bytes.missing "$total"
expect_field usable_prefix 0
grep -q "lost the fill's own record" "$work/out" || problem "no word of the lost record"
run --fill --resume "$medium"
expect_rc 1
grep -q "gone from the medium" "$work/err" || problem "stderr: $(cat "$work/err")"
count_case "a medium that lost the fill and its record: every byte missing, from the state folder"

# SIGKILL at a few points of a fill, each resumed; then SIGINT, which reports and re-raises.
for delay in 0.01 0.03 0.08; do
    "$cli" --fill --force --seed=7 --piece=8M "${leave[@]}" "$medium" >/dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [[ -e $fill_folder/vantor-fill.record ]]; then
        run --fill --resume --json "$medium"
        expect_rc 0
        expect_field complete true
    else
        # Killed before the fill's record was on the medium: nothing to go on with.
        run --fill --force --seed=7 --piece=8M --json "${leave[@]}" "$medium"
        expect_rc 0
    fi
    run --check --json "$medium"
    expect_rc 0
    [[ $(check_summary) == "$(cat "$work/good-summary")" ]] ||
        problem "after a SIGKILL at ${delay}s and --resume: $(check_summary)"
done
count_case "a fill killed part-way and resumed checks as an uninterrupted one"

rc=0
(
    "$cli" --fill --force --seed=7 --piece=1M --progress "${leave[@]}" "$medium" \
        >"$work/out" 2>"$work/err" &
    pid=$!
    sleep 0.02
    kill -INT "$pid" 2>/dev/null || true
    wait "$pid"
) || rc=$?
if [[ $rc == 130 ]]; then
    grep -q "go on with: vantor-cli --fill --resume" "$work/out" ||
        problem "no report of the partial fill: $(cat "$work/out")"
    grep -q "Interrupted" "$work/err" || problem "stderr: $(cat "$work/err")"
elif [[ $rc != 0 ]]; then
    problem "exit $rc after SIGINT (stderr: $(cat "$work/err"))"
fi
run --fill --resume "$medium"
expect_rc 0
run --check --json "$medium"
expect_rc 0
[[ $(check_summary) == "$(cat "$work/good-summary")" ]] || problem "after SIGINT: $(check_summary)"
count_case "SIGINT reports the partial fill, ends by the signal, and --resume finishes it"

# A check stopped part-way and taken up again gives the whole check's report.
rc=0
("$cli" --check --json "$medium" >"$work/out" 2>"$work/err" &
 pid=$!
 sleep 0.01
 kill -INT "$pid" 2>/dev/null || true
 wait "$pid") || rc=$?
[[ $rc == 130 || $rc == 0 ]] || problem "exit $rc after SIGINT of a check"
run --check --resume --json "$medium"
expect_rc 0
[[ $(check_summary) == "$(cat "$work/good-summary")" ]] || problem "resumed check: $(check_summary)"
count_case "--check --resume goes on from where a check stopped"

rm -rf "$fill_folder"
run --probe --json "$medium"
expect_rc 0
expect_field verdict good
expect_field tested "file offsets"
expect_field bytes.good $(($(field samples) * $(field sample_bytes)))
[[ ! -e $medium/vantor-probe ]] || problem "the probe left its files"
run --probe "$medium"
expect_rc 0
grep -q "holds what it claims" "$work/out" || problem "stdout: $(cat "$work/out")"
grep -q "not the device's raw sectors" "$work/out" || problem "no word on what was tested"
count_case "a probe of a good medium holds, says what it tested, and leaves nothing"

run --fill
expect_rc 2
run --fill --check "$medium"
expect_rc 2
mkdir "$work/empty"
run --check "$work/empty"
expect_rc 1
grep -q "No fill to check" "$work/err" || problem "stderr: $(cat "$work/err")"
run --fill --resume "$work/empty"
expect_rc 1
touch "$work/plain"
run --fill "$work/plain"
expect_rc 1
run --probe "$work/none"
expect_rc 1
count_case "usage errors exit 2; a folder without a fill, or no folder, exit 1"

echo "$passed passed, $failed failed"
((failed == 0))
