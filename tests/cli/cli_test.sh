#!/usr/bin/env bash
# vantor-cli end to end: its command line, exit codes, error lines, reports, the files it
# leaves, its verify and its end on a signal, on real files in a temporary folder.
set -euo pipefail

cli=${1:?usage: cli_test.sh PATH_TO_VANTOR_CLI}
cli=$(realpath "$cli")
work=$(mktemp -d)
fuse_server=
# A FUSE mount of a case is taken down even when the test fails, before its folder goes.
cleanup() {
    if [[ -n $fuse_server ]]; then
        fusermount -u "$work/fuse" 2>/dev/null || umount -l "$work/fuse" 2>/dev/null || true
        kill "$fuse_server" 2>/dev/null || true
        wait "$fuse_server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=../support/shell_cases.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_cases.sh"

too_large="The file size is too large: a file can hold at most $(largest_file_length "$work") bytes."
hint=" (see 'vantor-cli --help')"

# A fresh, empty folder $dir for the next case.
fresh() {
    dir=$work/run
    rm -rf "$dir"
    mkdir "$dir"
}
# Runs the program in $dir: stdout to $work/out, stderr to $work/err, its status in $rc.
run() {
    rc=0
    (cd "$dir" && "$cli" "$@") </dev/null >"$work/out" 2>"$work/err" || rc=$?
}
expect_rc() { [[ $rc == "$1" ]] || problem "exit $rc, not $1 (stderr: $(cat "$work/err"))"; }
expect_err() { [[ $(cat "$work/err") == "$1" ]] || problem "stderr is '$(cat "$work/err")', not '$1'"; }
expect_no_out() { [[ ! -s $work/out ]] || problem "stdout not empty: $(cat "$work/out")"; }

# The JSON report's values as "key=value" words (strings bare, null as null), or "unreadable".
json_words() {
    python3 -c '
import json, sys
report = json.loads(sys.stdin.read())
print(" ".join("%s=%s" % (k, "null" if v is None else str(v).lower() if isinstance(v, bool) else v)
               for k, v in report.items()))
' <"$work/out" 2>/dev/null || echo unreadable
}
expect_json() {
    local words word
    words=" $(json_words) "
    for word in "$@"; do
        [[ $words == *" $word "* ]] || problem "report lacks $word: $words"
    done
}

# Flips one byte of a file in place.
flip_byte() {
    python3 - "$1" "$2" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(int(sys.argv[2]))
    b = f.read(1)[0]
    f.seek(int(sys.argv[2]))
    f.write(bytes([b ^ 0x40]))
PY
}

# Usage errors: one line naming what is wrong, the hint, status 2, nothing made.
while IFS='|' read -r name args want; do
    fresh
    read -ra argv <<<"$args"
    run "${argv[@]}"
    expect_rc 2
    expect_err "vantor-cli: $want$hint"
    expect_no_out
    [[ -z $(ls -A "$dir") ]] || problem "folder not empty: $(ls -A "$dir")"
    count_case "usage error: $name"
done <<END
no arguments||missing SIZE and FILE operands
unknown option|--fast 1K f|unknown option '--fast'
unknown short option|-x 1K f|unknown option '-x'
missing FILE|1K|missing FILE operand
unit without FILE|5 Mb|missing FILE operand after the UNIT 'Mb'
size not a whole number|1.5G f|SIZE must be a whole number, optionally with a suffix such as K, MiB or GB, not '1.5G'
suffix not one of them|5gb f|SIZE must be a whole number, optionally with a suffix such as K, MiB or GB, not '5gb'
unit not one of the seven|5 mb f|UNIT must be one of Bytes|Kb|Mb|Gb|Tb|Pb|Eb, not 'mb'
suffix written apart|5 GB f|a suffix is written onto its number: did you mean '5GB'?
extra operand after a suffixed size|4G f1 f2|extra operand 'f2'
quick to standard output|-q 1K -|--quick sets a file's length, which standard output does not have
suffix and unit|5G Mb f|a SIZE with a suffix takes no UNIT: '5G' 'Mb'
seed out of range|--seed=18446744073709551616 1K f|--seed takes a whole number from 0 to 18446744073709551615, not '18446744073709551616'
verify of random without a seed|--verify -r 1K f|--verify of random content needs the --seed it was made with
extra operand|1K f g h|extra operand 'g'
END

fresh
run "" f
expect_rc 2
expect_err "vantor-cli: SIZE must be a whole number, optionally with a suffix such as K, MiB or GB, not ''$hint"
run 1K ""
expect_rc 2
expect_err "vantor-cli: FILE must not be empty$hint"
count_case "usage error: empty SIZE and empty FILE"

fresh
run --help
expect_rc 0
[[ $(head -n1 "$work/out") == "Usage: vantor-cli [OPTION]... SIZE [UNIT] FILE" ]] ||
    problem "help: $(head -n1 "$work/out")"
grep -q -- '--no-progress' "$work/out" || problem "help lacks --no-progress"
expect_err ""
run -V
expect_rc 0
[[ $(head -n1 "$work/out") == "vantor-cli 1.0.0.1" ]] || problem "version: $(head -n1 "$work/out")"
[[ $(wc -l <"$work/out") == 5 ]] || problem "version is not five lines: $(cat "$work/out")"
grep -q '^License MIT: ' "$work/out" || problem "version lacks the licence's name"
grep -q '^There is NO WARRANTY, to the extent permitted by law\.$' "$work/out" ||
    problem "version lacks the warranty line"
count_case "help and version on stdout"

# Sizes as the window reads them and as fallocate does, with a report of two lines.
while IFS='|' read -r args length kind; do
    fresh
    read -ra argv <<<"$args"
    run "${argv[@]}"
    expect_rc 0
    expect_err ""
    check_file "$dir/f" "$kind" "$length"
    [[ $(wc -l <"$work/out") == 2 && $(head -n1 "$work/out") == "f: "* ]] ||
        problem "report: $(cat "$work/out")"
    count_case "vantor-cli $args"
done <<END
5 Mb f|5120000|zeros
100 Bytes f|100|zeros
0 f|0|zeros
100K f|102400|zeros
3MiB f|3145728|zeros
1MB f|1000000|zeros
-r 1 Mb f|1024000|random
--seed=7 200K f|204800|random
-q 5M f|5242880|zeros
5k f|5120|zeros
2m f|2097152|zeros
3kB f|3000|zeros
-rq 1 Gb f|1024000000|zeros
END

# An existing file: refused and untouched without --force, made exactly SIZE with it.
fresh
printf '%s' "$old_content" >"$dir/f"
run 100 Bytes f
expect_rc 1
expect_err "vantor-cli: f: File exists (--force overwrites it)"
check_file "$dir/f" old
count_case "existing file refused without --force"
run -f 100 Bytes f
expect_rc 0
check_file "$dir/f" zeros 100
run --force --quick 1K f
expect_rc 0
check_file "$dir/f" zeros 1024
count_case "existing file overwritten with --force"

# The window's texts, one line each.
while IFS='|' read -r name args want; do
    fresh
    read -ra argv <<<"$args"
    run "${argv[@]}"
    expect_rc 1
    expect_err "vantor-cli: $want"
    [[ ! -e $dir/f ]] || problem "f was made"
    count_case "error: $name"
done <<END
too large for 64 bits|19 Eb f|f: $too_large
too large a suffix|16E f|f: $too_large
more than a file can hold|--quick 8E f|f: $too_large
folder missing|1K missing/f|missing/f: No such file or directory
a folder|1K .|.: Not a regular file: only regular files can be created or overwritten.
a folder, asked for more than a file can hold|-f 8E .|.: Not a regular file: only regular files can be created or overwritten.
a device, asked for more than there is room|-f 1E /dev/null|/dev/null: Not a regular file: only regular files can be created or overwritten.
verify of a missing file|--verify 1K f|f: No such file or directory
verify too large|--verify 16E f|f: $too_large
verify of a kernel pseudo-file|--verify 0 /proc/self/comm|/proc/self/comm: Not a regular file: only regular files can be checked.
verify of a device|--verify 1K /dev/null|/dev/null: Not a regular file: only regular files can be checked.
END

# A name with a line break: the file gets that very name, and each line stays one line.
fresh
run 1K $'two\nlines'
expect_rc 0
check_file "$dir/two"$'\n'"lines" zeros 1024
[[ $(wc -l <"$work/out") == 2 && $(head -n1 "$work/out") == 'two\nlines: '* ]] ||
    problem "report of a name with a line break: $(cat "$work/out")"
run 1K $'two\nlines'
expect_rc 1
expect_err 'vantor-cli: two\nlines: File exists (--force overwrites it)'
run $'1\nK' f
expect_rc 2
expect_err "vantor-cli: SIZE must be a whole number, optionally with a suffix such as K, MiB or GB, not '1\\nK'$hint"
count_case "a name or an argument with a line break"

# Standard output or error appended to FILE itself: the report or the error lines would land
# in the file after the run or the check called it right, so neither starts.
fresh
printf '%s' "$old_content" >"$dir/f"
rc=0
(cd "$dir" && "$cli" -f 1K f) </dev/null >>"$dir/f" 2>"$work/err" || rc=$?
expect_rc 1
expect_err "vantor-cli: f: The file is also the standard output, which the report would be written into."
check_file "$dir/f" old
rc=0
(cd "$dir" && "$cli" -f 1K f) </dev/null >"$work/out" 2>>"$dir/f" || rc=$?
expect_rc 1
expect_no_out
check_file "$dir/f" old
run -f 1K f
ln -s f "$dir/link"
rc=0
(cd "$dir" && "$cli" --verify 1K link) </dev/null >>"$dir/f" 2>"$work/err" || rc=$?
expect_rc 1
expect_err "vantor-cli: link: The file is also the standard output, which the report would be written into."
check_file "$dir/f" zeros 1024
count_case "FILE that is also the standard output or error"

# A failure is told on stderr alone, once, with what was written; stdout stays empty.
fresh
run --quick 1K .
expect_rc 1
expect_no_out
expect_err "vantor-cli: .: Not a regular file: only regular files can be created or overwritten."
count_case "a refused quick run prints nothing on stdout"

# The JSON report: every field, and a fresh seed, as a string, that verifies the file.
fresh
run --json -r 300K f
expect_rc 0
expect_json total=307200 written=307200 mode=random "filesystem=$(python3 -c '
import json, sys
print(json.load(open(sys.argv[1]))["filesystem"])' "$work/out")"
seed=$(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))
assert set(r) == {"total", "written", "seconds", "bytes_per_second", "mode", "seed", "synced",
                  "allocated", "filesystem"}, r
assert r["synced"] is False, r
assert isinstance(r["seed"], str) and r["seed"].isdigit(), r
assert r["allocated"] >= 0 and r["bytes_per_second"] > 0 and r["seconds"] >= 0, r
assert r["filesystem"] != "", r
print(r["seed"])' "$work/out") || problem "report: $(cat "$work/out")"
run --verify --seed="$seed" 300K f
expect_rc 0
expect_err ""
run --json --quick 5M g
expect_rc 0
expect_json total=5242880 written=0 mode=quick seed=null bytes_per_second=null
count_case "JSON report and a fresh seed that verifies"

# A run that fails still reports, so that a script sees what reached the file.
fresh
run --json 19 Eb f
expect_rc 1
expect_err "vantor-cli: f: $too_large"
expect_json total=null written=0 mode=zeros seed=null allocated=null filesystem=null
fresh
printf '%s' "$old_content" >"$dir/f"
run --json -r 1K f
expect_rc 1
expect_json total=1024 written=0 mode=random
python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))
assert r["error"] == {"message": "File exists (--force overwrites it)", "errno": "EEXIST", "file": "f"}, r
' "$work/out" || problem "error object: $(cat "$work/out")"
check_file "$dir/f" old
run --json 1K missing/f
expect_rc 1
expect_json allocated=null filesystem=null
python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))
assert r["error"] == {"message": "No such file or directory", "errno": "ENOENT", "file": "missing/f"}, r
' "$work/out" || problem "error object: $(cat "$work/out")"
run --json --verify 1K /dev/null
expect_rc 1
expect_json allocated=null filesystem=null
count_case "JSON report of a failed run"

# What a seeded run wrote verifies with its seed and no other; a flipped byte is found.
fresh
run --seed=18446744073709551615 1000000 f
expect_rc 0
run --verify --seed=18446744073709551615 1000000 f
expect_rc 0
expect_err ""
[[ $(head -n1 "$work/out") == "f: 1000000 bytes (1.0 MB, 977 KiB) checked, as made (random, seed 18446744073709551615)"* ]] ||
    problem "report: $(cat "$work/out")"
run --verify --seed=1 1000000 f
expect_rc 3
expect_err "vantor-cli: f: Differs from the stream of seed 1 first at byte 0; 31 of 31 blocks of 32768 bytes differ."
run --verify 1000000 f
expect_rc 3
expect_err "vantor-cli: f: Differs from zeros first at byte 0; 31 of 31 blocks of 32768 bytes differ."
flip_byte "$dir/f" 70001
run --json --verify --seed=18446744073709551615 1000000 f
expect_rc 3
expect_err "vantor-cli: f: Differs from the stream of seed 18446744073709551615 first at byte 70001; 1 of 31 blocks of 32768 bytes differ."
expect_json checked=1000000 verified=false first_difference=70001 differing_blocks=1 mode=random
count_case "verify of a seeded file"

fresh
run 5 Mb f
run --verify 5 Mb f
expect_rc 0
run --verify --quick -r 5 Mb f
expect_rc 0
flip_byte "$dir/f" 5119999
flip_byte "$dir/f" 32768
run --verify 5 Mb f
expect_rc 3
expect_err "vantor-cli: f: Differs from zeros first at byte 32768; 2 of 157 blocks of 32768 bytes differ."
expect_no_out
run --verify 4999 Kb f
expect_rc 3
expect_err "vantor-cli: f: The file is 5120000 bytes long, not 5118976 bytes."
run --verify 5M f
expect_rc 3
expect_err "vantor-cli: f: The file is 5120000 bytes long, not 5242880 bytes."
count_case "verify of zeros"

# A report that cannot be written fails the run, whatever became of the file: a full disk, a
# reader that went away (with SIGPIPE as a shell leaves it, so that it would kill), a closed
# stdout.
for sink in full pipe closed; do
    fresh
    rc=0
    case $sink in
    full)
        (cd "$dir" && "$cli" 100 Bytes f) </dev/null >/dev/full 2>"$work/err" || rc=$?
        reason='No space left on device'
        ;;
    pipe)
        (cd "$dir" && python3 -c '
import os, signal, sys
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
r, w = os.pipe()
os.close(r)
os.dup2(w, 1)
os.execv(sys.argv[1], sys.argv[1:])
' "$cli" 100 Bytes f) </dev/null 2>"$work/err" || rc=$?
        reason='Broken pipe'
        ;;
    closed)
        (cd "$dir" && "$cli" 100 Bytes f) </dev/null >&- 2>"$work/err" || rc=$?
        reason='Bad file descriptor'
        ;;
    esac
    expect_rc 1
    expect_err "vantor-cli: cannot write to stdout: $reason"
    check_file "$dir/f" zeros 100
    count_case "report lost to $sink"
done
fresh
rc=0
"$cli" --help >/dev/full 2>"$work/err" || rc=$?
expect_rc 1
count_case "help lost to a full disk"

# The progress line: drawn over itself on stderr, ended by a newline; none without it.
fresh
run --progress 1G f
expect_rc 0
python3 - "$work/err" <<'PY' || problem "progress: $(tr '\r' '|' <"$work/err")"
import re, sys
text = open(sys.argv[1], newline="").read()
assert text.startswith("\r") and text.endswith("\n") and text.count("\n") == 1, text
drawings = text[1:-1].split("\r")
line = re.compile(r"[0-9.]+ (B|kB|MB|GB) of 1\.1 GB \(\d+%\), [0-9.]+ (B|kB|MB|GB)/s, \d+:\d\d:\d\d left *$")
assert all(line.match(d) for d in drawings), drawings
assert drawings[-1].startswith("1.1 GB of 1.1 GB (100%)"), drawings[-1]
PY
run --verify --no-progress 1G f
expect_rc 0
expect_err ""
# On by default where stderr is a terminal: here a pseudo-terminal's, read to its end.
(cd "$dir" && python3 - "$cli" <<'PY') >"$work/tty" || problem "no progress on a terminal: $(tr '\r' '|' <"$work/tty")"
import os, pty, subprocess, sys
controller, terminal = pty.openpty()
proc = subprocess.Popen([sys.argv[1], "-f", "1G", "f"], stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL, stderr=terminal)
os.close(terminal)
text = b""
while True:
    try:
        chunk = os.read(controller, 4096)
    except OSError:  # EIO once the program has closed its end
        break
    if not chunk:
        break
    text += chunk
sys.stdout.write(text.decode())
sys.exit(0 if proc.wait() == 0 and b"\r1.1 GB of 1.1 GB (100%)" in text else 1)
PY
count_case "progress line"

# A signal part-way: the run stops after the block in flight, says what was written and ends
# by the signal (130 or 143 in the shell); the file keeps whole blocks of what the run writes.
# The signals' default actions are set first: a background job may start with SIGINT ignored.
for mode in zeros random; do
    for sig in INT TERM; do
        fresh
        args=(4G f)
        [[ $mode == random ]] && args=(--seed=5 4G f)
        (cd "$dir" && exec env --default-signal=INT,TERM "$cli" "${args[@]}") </dev/null >"$work/out" 2>"$work/err" &
        pid=$!
        for _ in $(seq 1000); do
            [[ $(stat -c %s "$dir/f" 2>/dev/null || echo 0) -ge 67108864 ]] && break
            sleep 0.01
        done
        kill -"$sig" "$pid"
        rc=0
        wait "$pid" || rc=$?
        expect_rc $((128 + $(kill -l "$sig")))
        expect_no_out
        length=$(stat -c %s "$dir/f")
        ((length % 32768 == 0 && length < 4294967296)) || problem "$length bytes left"
        [[ $(cat "$work/err") =~ ^"vantor-cli: f: Interrupted: $length bytes ("[0-9.]+" MB, "[0-9.]+" MiB) written."$ ]] ||
            problem "stderr: $(cat "$work/err")"
        if [[ $mode == zeros ]]; then
            cmp -s -n "$length" "$dir/f" /dev/zero || problem "not zeros"
        else
            run --verify --seed=5 "$length" f
            expect_rc 0
        fi
        count_case "$mode run ended by SIG$sig"
    done
done

# A verify ended by a signal, on a sparse file far too long to be read in the time.
fresh
truncate -s 1T "$dir/f"
(cd "$dir" && exec env --default-signal=INT "$cli" --verify --progress 1T f) </dev/null >"$work/out" 2>"$work/err" &
pid=$!
sleep 0.3
kill -INT "$pid"
rc=0
wait "$pid" || rc=$?
expect_rc 130
grep -q 'vantor-cli: f: Interrupted: [0-9]* bytes (.*) checked\.$' "$work/err" || problem "stderr: $(cat "$work/err")"
count_case "verify ended by SIGINT"

# A file that grows while it is checked is no longer of the size asked: the check is held
# still part-way, once it reads the file, and a byte appended meanwhile.
fresh
truncate -s 1G "$dir/f"
(cd "$dir" && exec "$cli" --verify 1G f) </dev/null >"$work/out" 2>"$work/err" &
pid=$!
position=0
for _ in $(seq 2000); do
    for fd in /proc/"$pid"/fd/*; do
        if [[ $(readlink "$fd" 2>/dev/null) == "$dir/f" ]]; then
            position=$(awk '/^pos:/ {print $2}' /proc/"$pid"/fdinfo/"${fd##*/}" 2>/dev/null || echo 0)
        fi
    done
    ((${position:-0} > 0)) && break
    sleep 0.005
done
kill -STOP "$pid" 2>/dev/null || true
state=$(awk '{print $3}' /proc/"$pid"/stat 2>/dev/null || echo gone)
if [[ $state == T ]] && ((position > 0 && position < 1073741824)); then
    printf x >>"$dir/f"
    kill -CONT "$pid"
    rc=0
    wait "$pid" || rc=$?
    expect_rc 3
    expect_err "vantor-cli: f: The file is 1073741825 bytes long, not 1073741824 bytes."
    count_case "verify of a file that grew while it was read"
else
    kill -CONT "$pid" 2>/dev/null || true
    wait "$pid" || true
    echo "skip: the check could not be held part-way (state $state, at byte $position)"
fi

# A failed block, then the tail after it, with the same error: one line, then what was
# written; nothing on stdout. A file-size limit makes both fail.
fresh
rc=0
(cd "$dir" && ulimit -f 100 && exec "$cli" 200000 f) </dev/null >"$work/out" 2>"$work/err" || rc=$?
expect_rc 1
expect_no_out
expect_err "vantor-cli: f: File too large
vantor-cli: f: written 102400 bytes (102 kB, 100 KiB) of 200000"
rc=0
(cd "$dir" && ulimit -f 100 && exec "$cli" -f --json --seed=3 200000 f) </dev/null >"$work/out" 2>"$work/err" || rc=$?
expect_rc 1
expect_err "vantor-cli: f: File too large"
expect_json written=102400 synced=false
python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))
assert r["error"] == {"message": "File too large", "errno": "EFBIG", "file": "f"}, r
' "$work/out" || problem "error object: $(cat "$work/out")"
count_case "one line per error, and what was written"

# --sync: the run ends once its bytes are on the medium, and the report says so.
fresh
run --sync --json 1M f
expect_rc 0
expect_json synced=true written=1048576
run -f 1M f
expect_rc 0
[[ $(tail -n1 "$work/out") == "f: "*", not synced" ]] || problem "report: $(cat "$work/out")"
run -f --sync --quick 1M f
expect_rc 0
[[ $(tail -n1 "$work/out") == "f: "*", synced to the medium" ]] || problem "report: $(cat "$work/out")"
count_case "--sync"

# FILE -: the content on stdout and the report on stderr; checked back from stdin, through
# pipes. No file named - is made.
fresh
rc=0
(cd "$dir" && "$cli" --seed=7 3000001 - 2>"$work/err" | "$cli" --verify --seed=7 3000001 - >"$work/out") || rc=$?
expect_rc 0
[[ $(head -n1 "$work/err") == "standard output: 3000001 bytes (3.0 MB, 2.9 MiB) written (random, seed 7) in "* ]] ||
    problem "stream's report: $(cat "$work/err")"
[[ $(head -n1 "$work/out") == "standard input: 3000001 bytes (3.0 MB, 2.9 MiB) checked, as made (random, seed 7) in "* ]] ||
    problem "check's report: $(cat "$work/out")"
"$cli" 100000 - 2>/dev/null | cmp -s - <(head -c 100000 /dev/zero) || problem "zeros on stdout differ"
"$cli" --seed=7 100000 - 2>/dev/null >"$work/streamed"
(cd "$dir" && "$cli" --seed=7 100000 f >/dev/null)
cmp -s "$work/streamed" "$dir/f" || problem "the stream is not the file's content"
rm -f "$dir/f"
[[ -z $(ls -A "$dir") ]] || problem "folder not empty: $(ls -A "$dir")"
count_case "content through a pipe, checked from stdin"

# A flipped byte, a short stream and a longer one: 3, with one line each.
fresh
"$cli" --seed=9 200000 - 2>/dev/null >"$work/streamed"
flip_byte "$work/streamed" 150000
rc=0
"$cli" --verify --seed=9 200000 - <"$work/streamed" >"$work/out" 2>"$work/err" || rc=$?
expect_rc 3
expect_no_out
expect_err "vantor-cli: standard input: Differs from the stream of seed 9 first at byte 150000; 1 of 7 blocks of 32768 bytes differ."
rc=0
head -c 123456 "$work/streamed" | "$cli" --verify --seed=9 200000 - >"$work/out" 2>"$work/err" || rc=$?
expect_rc 3
expect_err "vantor-cli: standard input: The stream ended after 123456 bytes."
rc=0
"$cli" 1001 - 2>/dev/null | "$cli" --verify --json 1000 - >"$work/out" 2>"$work/err" || rc=$?
expect_rc 3
expect_err "vantor-cli: standard input: The stream goes on past 1000 bytes."
expect_json checked=1000 verified=false allocated=null filesystem=null
count_case "a stream that differs, ends short or goes on"

# Stdout closed, full or a reader gone: one line, exit 1.
for sink in closed full pipe; do
    rc=0
    case $sink in
    closed) "$cli" 1M - >&- 2>"$work/err" || rc=$? ; reason='Bad file descriptor' ;;
    full) "$cli" 1M - >/dev/full 2>"$work/err" || rc=$? ; reason='No space left on device' ;;
    pipe)
        python3 -c '
import os, signal, sys
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
r, w = os.pipe()
os.close(r)
os.dup2(w, 1)
os.execv(sys.argv[1], sys.argv[1:])
' "$cli" --seed=1 1G - 2>"$work/err" || rc=$?
        reason='Broken pipe'
        ;;
    esac
    expect_rc 1
    expect_err "vantor-cli: standard output: $reason"
    count_case "content lost to a $sink stdout"
done
# Stdin closed: no stream to check, which is not a stream that lost its bytes.
rc=0
"$cli" --verify 1K - <&- >"$work/out" 2>"$work/err" || rc=$?
expect_rc 1
expect_err "vantor-cli: standard input: Bad file descriptor"
count_case "verify of a closed stdin"
# Stderr in the same pipe as the content: the report would land in it.
rc=0
"$cli" 1K - 2>&1 | cat >"$work/out" || rc=$?
[[ $(cat "$work/out") == "vantor-cli: standard output: It is also the standard error, which the report would be written into." ]] ||
    problem "stdout: $(cat "$work/out")"
count_case "content and report in one pipe refused"

# A signal ignored at entry stays ignored (nohup, a background job); SIGTERM still ends the run,
# blocked on a pipe that nobody reads, by SIGTERM.
rm -f "$work/pipe"
mkfifo "$work/pipe"
exec {hold}<>"$work/pipe"
(trap '' INT; exec "$cli" 1G - >"$work/pipe" 2>"$work/err") &
pid=$!
sleep 0.3
kill -INT "$pid"
sleep 0.2
if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    rc=0
    wait "$pid" || rc=$?
    expect_rc 143
    [[ $(cat "$work/err") == "vantor-cli: standard output: Interrupted: "*" written." ]] || problem "stderr: $(cat "$work/err")"
else
    problem "SIGINT ended a run that ignored it"
    wait "$pid" || true
fi
exec {hold}>&-
rm -f "$work/pipe"
count_case "a signal ignored at entry stays ignored"

# In a shell loop, Ctrl+C (SIGINT to the shell and the running file, as a terminal sends it)
# stops the loop, as with dd: the shell goes on only where the child did not die of it.
fresh
(cd "$dir" && exec env --default-signal=INT bash -c 'for i in 1 2 3; do "$1" --seed=1 4G f$i; echo "after $i"; done' _ "$cli") >"$work/out" 2>"$work/err" &
loop=$!
for _ in $(seq 1000); do
    [[ $(stat -c %s "$dir/f1" 2>/dev/null || echo 0) -ge 33554432 ]] && break
    sleep 0.01
done
kill -INT "$loop" $(pgrep -P "$loop" -x vantor-cli)
rc=0
wait "$loop" || rc=$?
[[ ! -e $dir/f2 && ! -s $work/out ]] || problem "the loop went on: $(ls "$dir") $(cat "$work/out")"
((rc == 130)) || problem "the loop ended with $rc, not by SIGINT"
count_case "a shell loop stops at Ctrl+C"

# --verify looks at what FILE is before it opens it: opening a FIFO (or a device) acts on it,
# here by releasing a writer that waits for a reader.
fresh
mkfifo "$dir/fifo"
(exec 3>"$dir/fifo"; touch "$dir/opened") 2>/dev/null &
writer=$!
run --verify 1K fifo
expect_rc 1
expect_err "vantor-cli: fifo: Not a regular file: only regular files can be checked."
sleep 0.2
[[ ! -e $dir/opened ]] || problem "the verify opened the FIFO"
exec {release}<>"$dir/fifo"
wait "$writer" || true
exec {release}>&-
count_case "verify refuses a FIFO before opening it"

# On FUSE the file system is named by its server's subtype, from the mount table, not "fuse".
if [[ -c /dev/fuse ]] && /usr/bin/python3 -c 'import fusepy' 2>/dev/null; then
    mkdir "$work/fuse"
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/zeros_fs.py" "$work/fuse" 100000 vantortest 2>"$work/fuse.log" &
    fuse_server=$!
    for _ in $(seq 200); do
        [[ -e $work/fuse/zeros ]] && break
        sleep 0.02
    done
    if [[ -e $work/fuse/zeros ]]; then
        rc=0
        "$cli" --json --verify 100000 "$work/fuse/zeros" >"$work/out" 2>"$work/err" || rc=$?
        expect_rc 0
        expect_json filesystem=vantortest verified=true
        count_case "a FUSE file system named by its subtype"
    else
        echo "skip: the FUSE server did not mount: $(cat "$work/fuse.log")"
    fi
    fusermount -u "$work/fuse" 2>/dev/null || umount -l "$work/fuse" 2>/dev/null || true
    kill "$fuse_server" 2>/dev/null || true
    wait "$fuse_server" 2>/dev/null || true
    fuse_server=
else
    echo "skip: no /dev/fuse or no python3-fusepy, so no FUSE mount to name"
fi

echo "$passed passed, $failed failed"
((failed == 0))
