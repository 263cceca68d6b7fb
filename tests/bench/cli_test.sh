#!/usr/bin/env bash
# vantor-bench's command line, exit codes, stderr lines, JSON report and the file it leaves,
# checked on real files in a temporary folder.
set -euo pipefail

bench=${1:?usage: cli_test.sh PATH_TO_VANTOR_BENCH}
bench=$(realpath "$bench")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=../support/shell_cases.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_cases.sh"

too_large="Error: The file size is too large: a file can hold at most $(largest_file_length "$work") bytes."
not_regular='Error: Not a regular file: only regular files can be created or overwritten.'
question='Question: File exists. Overwrite?'

# The report's fields as "key=value" words, null as null; a missing key reads MISSING.
report_words() {
    python3 -c '
import json, sys
lines = sys.stdin.read().splitlines()
report = json.loads(lines[-1]) if lines else {}
keys = ["total", "blocks", "tail", "range", "steps", "writes", "written", "errors", "seconds",
        "mbps", "threads"]
words = ["%s=%s" % (k, "null" if report.get(k, 0) is None else report.get(k, "MISSING"))
         for k in keys]
words += ["unexpected=" + k for k in report if k not in keys]
print(" ".join(words))
'
}

# One case: run in a fresh folder, then compare exit status, stderr, report and files.
#   before: a file name to create with old_content first, folder:NAME or fifo:NAME, or empty
#   report: "key=value" words the report must contain, or "none" for an empty stdout
#   after:  "empty" for a folder left empty, or name=kind[:length]
#   stderr: its one expected line, "usage" for a usage error, or empty for no output
run_case() {
    local name=$1 args=$2 want_rc=$3 report=$4 before=$5 after=$6 want_err=$7
    local dir=$work/run
    rm -rf "$dir"
    mkdir "$dir"
    case $before in
    '') ;;
    folder:*) mkdir "$dir/${before#folder:}" ;;
    fifo:*) mkfifo "$dir/${before#fifo:}" ;;
    *) printf '%s' "$old_content" >"$dir/$before" ;;
    esac

    local -a argv=()
    read -ra argv <<<"$args"
    local rc=0
    (cd "$dir" && "$bench" "${argv[@]}") </dev/null >"$work/out" 2>"$work/err" || rc=$?
    [[ $rc == "$want_rc" ]] || problem "exit $rc, not $want_rc"

    local err
    err=$(cat "$work/err")
    case $want_err in
    usage)
        [[ $(tail -n1 "$work/err") == "usage: vantor-bench [--random] [--quick] [--yes] SIZE "* ]] ||
            problem "no usage line on stderr: $err"
        ;;
    *)
        [[ $err == "$want_err" ]] || problem "stderr is '$err', not '$want_err'"
        ;;
    esac

    if [[ $report == none ]]; then
        [[ ! -s $work/out ]] || problem "stdout not empty: $(cat "$work/out")"
    else
        local words
        words=" $(report_words <"$work/out") " || words=" unreadable "
        local word
        for word in $report seconds=MISSING mbps=MISSING unexpected=; do
            case $word in
            *=MISSING | unexpected=)
                [[ $words != *" $word"* ]] || problem "report has $word: $words"
                ;;
            *)
                [[ $words == *" $word "* ]] || problem "report lacks $word: $words"
                ;;
            esac
        done
    fi

    if [[ $after == empty ]]; then
        [[ -z $(ls -A "$dir") ]] || problem "folder not empty: $(ls -A "$dir")"
    else
        local file=${after%%=*} expected=${after#*=}
        check_file "$dir/$file" "${expected%%:*}" "${expected#*:}"
    fi

    count_case "$name (vantor-bench $args)"
}

# name | arguments | exit | report words | file before | after | stderr
cases=$(
    cat <<EOF
no arguments||2|none||empty|usage
unknown option|--fast 100 Bytes f|2|none||empty|usage
short option|-y 100 Bytes f|2|none||empty|usage
size above 32 bits|4294967296 Bytes f|2|none||empty|usage
negative size|-1 Bytes f|2|none||empty|usage
negative size after --|-- -1 Bytes f|2|none||empty|usage
size with a letter|12a Bytes f|2|none||empty|usage
size with a sign|+5 Bytes f|2|none||empty|usage
unit in lower case|1 kb f|2|none||empty|usage
unit in upper case|1 MB f|2|none||empty|usage
unit not in the list|1 Zb f|2|none||empty|usage
missing path|1 Bytes|2|none||empty|usage
extra argument|1 Bytes f g|2|none||empty|usage
tail only|100 Bytes f|0|total=100 blocks=0 tail=100 range=0 steps=0 writes=1 written=100 errors=0||f=zeros:100|
nothing at all|0 Bytes f|0|total=0 blocks=0 tail=0 range=0 steps=0 writes=0 written=0 errors=0 mbps=null||f=zeros:0|
blocks and a tail|1 Mb f|0|total=1024000 blocks=31 tail=8192 range=31 steps=31 writes=9 written=1024000 errors=0 threads=1||f=zeros:1024000|
whole blocks|64 Kb f|0|total=65536 blocks=2 tail=0 range=2 steps=2 writes=1 written=65536 errors=0||f=zeros:65536|
random content|--random 1 Mb f|0|total=1024000 blocks=31 tail=8192 range=31 steps=31 writes=9 written=1024000 errors=0 threads=1||f=random:1024000|
quick length|--quick 5 Mb f|0|total=5120000 blocks=null tail=null range=null steps=0 writes=0 written=0 errors=0 mbps=null threads=null||f=zeros:5120000|
quick wins over random|--random --quick 5 Mb f|0|total=5120000 blocks=null range=null writes=0 errors=0||f=zeros:5120000|
-- ends the options|-- 100 Bytes -f|0|total=100 blocks=0 tail=100 writes=1 errors=0||-f=zeros:100|
--yes on a new file asks nothing|--yes 100 Bytes f|0|total=100 writes=1 errors=0||f=zeros:100|
existing file kept without --yes|100 Bytes f|0|total=100 blocks=null tail=null range=null steps=0 writes=0 written=0 errors=0 mbps=null|f|f=old|$question
existing file overwritten with --yes|--yes 100 Bytes f|0|total=100 blocks=0 tail=100 writes=1 written=100 errors=0|f|f=zeros:100|$question
total too large|19 Eb f|1|total=null blocks=null tail=null range=null steps=0 writes=0 written=0 errors=1 mbps=null||empty|$too_large
largest size is read|--quick 4294967295 Eb f|1|total=null errors=1||empty|$too_large
more than a file can hold, quick|--quick 10 Eb f|1|total=10240000000000000000 written=0 errors=1 mbps=null||empty|$too_large
more than a file can hold, zeros|10 Eb f|1|total=10240000000000000000 blocks=null range=null writes=0 errors=1||empty|$too_large
folder missing|1 Bytes missing/f|1|total=1 blocks=null range=null writes=0 written=0 errors=1 mbps=null||empty|Error: No such file or directory
a folder is refused without the question|--yes 1 Bytes d|1|total=1 writes=0 errors=1|folder:d|d=folder|$not_regular
a FIFO is refused without the question|--yes 1 Bytes p|1|total=1 writes=0 errors=1|fifo:p|p=fifo|$not_regular
a kernel file is refused without the question|--yes --quick 1 Gb /proc/self/comm|1|total=1024000000 writes=0 errors=1||empty|$not_regular
a kernel file in zero mode|--yes 1 Kb /proc/self/comm|1|total=1024 writes=0 written=0 errors=1||empty|$not_regular
EOF
)

while IFS='|' read -r name args rc report before after err; do
    run_case "$name" "$args" "$rc" "$report" "$before" "$after" "$err"
done <<<"$cases"

# The rate is megabytes (10^6 bytes) per second of what was written, over the run's seconds,
# which lie within the process's own wall time.
rm -rf "$work/run" && mkdir "$work/run"
start=$(date +%s.%N)
rc=0
(cd "$work/run" && "$bench" --random 20 Mb f) </dev/null >"$work/out" 2>"$work/err" || rc=$?
end=$(date +%s.%N)
[[ $rc == 0 ]] || problem "exit $rc, not 0"
rate=$(python3 -c '
import json, sys
report = json.loads(sys.stdin.read().splitlines()[-1])
wall = float(sys.argv[2]) - float(sys.argv[1])
seconds, mbps, written = report["seconds"], report["mbps"], report["written"]
expected = written / seconds / 1e6 if seconds else None
if not (0 < seconds <= wall):
    print("seconds %s outside the wall time %.6f" % (seconds, wall))
elif mbps is None or abs(mbps - expected) > expected * 0.01:
    print("mbps %s, not %.3f (%d bytes in %s s)" % (mbps, expected, written, seconds))
' "$start" "$end" <"$work/out") || rate="unreadable report: $(cat "$work/out")"
[[ -z $rate ]] || problem "$rate"
count_case "rate in the report"

# A file-size limit ends in error boxes for the block and the tail, not in SIGXFSZ.
rm -rf "$work/run" && mkdir "$work/run"
rc=0
(ulimit -f 100 && cd "$work/run" && "$bench" 1 Mb f) </dev/null >"$work/out" 2>"$work/err" || rc=$?
[[ $rc == 1 ]] || problem "exit $rc, not 1"
[[ $(cat "$work/err") == $'Error: File too large\nError: File too large' ]] ||
    problem "stderr is '$(cat "$work/err")'"
# What reached the file: three blocks and the part of the fourth below the limit.
[[ " $(report_words <"$work/out") " == *" written=102400 errors=2 "* ]] ||
    problem "report: $(cat "$work/out")"
count_case "file-size limit"

# A total one Gb beyond the work folder's free blocks is refused before anything is made. Only
# where nothing compresses (ext, xfs, tmpfs); the file-size limit keeps a run that went ahead
# anyway from filling the disk.
case $(stat -f -c %t "$work") in
ef53 | 58465342 | 1021994)
    rm -rf "$work/run" && mkdir "$work/run"
    free_gb=$(($(stat -f -c '%f * %S' "$work") / 1024000000 + 1))
    rc=0
    (ulimit -f 102400 && cd "$work/run" && "$bench" "$free_gb" Gb f) </dev/null >"$work/out" \
        2>"$work/err" || rc=$?
    [[ $rc == 1 ]] || problem "exit $rc, not 1"
    [[ $(cat "$work/err") == 'Error: No space left on device' ]] ||
        problem "stderr is '$(cat "$work/err")'"
    [[ " $(report_words <"$work/out") " == *" total=$((free_gb * 1024000000)) blocks=null tail=null range=null steps=0 writes=0 written=0 errors=1 "* ]] ||
        problem "report: $(cat "$work/out")"
    [[ -z $(ls -A "$work/run") ]] || problem "folder not empty: $(ls -A "$work/run")"
    count_case "more than the disk holds ($free_gb Gb)"
    ;;
esac

# A file that another program holds locked is refused in words of ours.
rm -rf "$work/run" && mkdir "$work/run"
printf '%s' "$old_content" >"$work/run/f"
rc=0
(cd "$work/run" && flock f "$bench" --yes 100 Bytes f) </dev/null >"$work/out" 2>"$work/err" || rc=$?
[[ $rc == 1 ]] || problem "exit $rc, not 1"
[[ $(cat "$work/err") == "$question"$'\nError: The file is in use by another program.' ]] ||
    problem "stderr is '$(cat "$work/err")'"
check_file "$work/run/f" old
count_case "file held by another program"

# A report that cannot be written fails the run, whatever became of the file: a full disk,
# and a reader that went away (with SIGPIPE as a shell leaves it, so that it would kill).
for sink in full pipe; do
    rm -rf "$work/run" && mkdir "$work/run"
    rc=0
    if [[ $sink == full ]]; then
        (cd "$work/run" && "$bench" 100 Bytes f) </dev/null >/dev/full 2>"$work/err" || rc=$?
        reason='No space left on device'
    else
        (cd "$work/run" && python3 -c '
import os, signal, sys
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
r, w = os.pipe()
os.close(r)
os.dup2(w, 1)
os.execv(sys.argv[1], sys.argv[1:])
' "$bench" 100 Bytes f) </dev/null 2>"$work/err" || rc=$?
        reason='Broken pipe'
    fi
    [[ $rc == 1 ]] || problem "exit $rc, not 1"
    [[ $(cat "$work/err") == "vantor-bench: cannot write the report: $reason" ]] ||
        problem "stderr is '$(cat "$work/err")'"
    check_file "$work/run/f" zeros 100
    count_case "report lost to $sink"
done

echo "$passed passed, $failed failed"
((failed == 0))
