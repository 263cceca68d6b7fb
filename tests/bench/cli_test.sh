#!/usr/bin/env bash
# vantor-bench's command line, exit codes, stderr lines, JSON report and the file it leaves,
# checked on real files in a temporary folder.
set -euo pipefail

bench=${1:?usage: cli_test.sh PATH_TO_VANTOR_BENCH}
bench=$(realpath "$bench")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

too_large='Error: The file size is too large: a file can hold at most 18.446.744.073.709.551.615 bytes.'
question='Question: File exists. Overwrite?'
# A file that is already there: longer than what the cases write over it.
old_content=$(printf 'x%.0s' {1..300})

passed=0
failed=0
problems=()

problem() { problems+=("$*"); }

# The report's fields as "key=value" words, null as null; a missing key reads MISSING.
report_words() {
    python3 -c '
import json, sys
lines = sys.stdin.read().splitlines()
report = json.loads(lines[-1]) if lines else {}
keys = ["total", "blocks", "tail", "range", "steps", "writes", "errors", "seconds", "mbps"]
words = ["%s=%s" % (k, "null" if report.get(k, 0) is None else report.get(k, "MISSING"))
         for k in keys]
words += ["unexpected=" + k for k in report if k not in keys]
print(" ".join(words))
'
}

# Length N, and the content: zeros, random (not all zero, no two 32 KiB blocks alike) or old.
check_file() {
    local path=$1 kind=$2 length=${3:-}
    if [[ ! -f $path ]]; then
        problem "no file $path"
        return
    fi
    if [[ $kind == old ]]; then
        [[ $(cat -- "$path") == "$old_content" ]] || problem "$path was changed"
        return
    fi
    local actual
    actual=$(stat -c %s -- "$path")
    [[ $actual == "$length" ]] || problem "$path is $actual bytes, not $length"
    case $kind in
    zeros)
        cmp -s -n "$length" -- "$path" /dev/zero || problem "$path is not all zeros"
        ;;
    random)
        python3 - "$path" <<'EOF' || problem "$path does not look random"
import sys
data = open(sys.argv[1], "rb").read()
blocks = [data[i:i + 32768] for i in range(0, len(data), 32768)]
sys.exit(0 if data.count(0) < len(data) // 128 and len(set(blocks)) == len(blocks) else 1)
EOF
        ;;
    esac
}

# Counts the case just checked as passed or failed, by the problems it found.
count_case() {
    if ((${#problems[@]} == 0)); then
        passed=$((passed + 1))
        echo "ok: $1"
    else
        failed=$((failed + 1))
        echo "FAIL: $1"
        printf '    %s\n' "${problems[@]}"
    fi
}

# One case: run in a fresh folder, then compare exit status, stderr, report and files.
#   before: a file name to create with old_content first, or empty
#   report: "key=value" words the report must contain, or "none" for an empty stdout
#   after:  "empty" for a folder left empty, or name=kind[:length]
#   stderr: its one expected line, "usage" for a usage error, or empty for no output
run_case() {
    local name=$1 args=$2 want_rc=$3 report=$4 before=$5 after=$6 want_err=$7
    local dir=$work/run
    rm -rf "$dir"
    mkdir "$dir"
    problems=()
    if [[ -n $before ]]; then
        printf '%s' "$old_content" >"$dir/$before"
    fi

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
tail only|100 Bytes f|0|total=100 blocks=0 tail=100 range=0 steps=0 writes=1 errors=0||f=zeros:100|
nothing at all|0 Bytes f|0|total=0 blocks=0 tail=0 range=0 steps=0 writes=0 errors=0||f=zeros:0|
blocks and a tail|1 Mb f|0|total=1024000 blocks=31 tail=8192 range=31 steps=31 writes=32 errors=0||f=zeros:1024000|
whole blocks|64 Kb f|0|total=65536 blocks=2 tail=0 range=2 steps=2 writes=2 errors=0||f=zeros:65536|
random content|--random 1 Mb f|0|total=1024000 blocks=31 tail=8192 range=31 steps=31 writes=32 errors=0||f=random:1024000|
quick length|--quick 5 Mb f|0|total=5120000 blocks=null tail=null range=null steps=0 writes=0 errors=0||f=zeros:5120000|
quick wins over random|--random --quick 5 Mb f|0|total=5120000 blocks=null range=null writes=0 errors=0||f=zeros:5120000|
-- ends the options|-- 100 Bytes -f|0|total=100 blocks=0 tail=100 writes=1 errors=0||-f=zeros:100|
--yes on a new file asks nothing|--yes 100 Bytes f|0|total=100 writes=1 errors=0||f=zeros:100|
existing file kept without --yes|100 Bytes f|0|total=100 blocks=null tail=null range=null steps=0 writes=0 errors=0|f|f=old|$question
existing file overwritten with --yes|--yes 100 Bytes f|0|total=100 blocks=0 tail=100 writes=1 errors=0|f|f=zeros:100|$question
total too large|19 Eb f|1|total=null blocks=null tail=null range=null steps=0 writes=0 errors=1 mbps=null||empty|$too_large
largest size is read|--quick 4294967295 Eb f|1|total=null errors=1||empty|$too_large
folder missing|1 Bytes missing/f|1|total=1 blocks=null range=null writes=0 errors=1||empty|Error: No such file or directory
EOF
)

while IFS='|' read -r name args rc report before after err; do
    run_case "$name" "$args" "$rc" "$report" "$before" "$after" "$err"
done <<<"$cases"

# A file-size limit ends in error boxes for the block and the tail, not in SIGXFSZ.
problems=()
rm -rf "$work/run" && mkdir "$work/run"
rc=0
(ulimit -f 100 && cd "$work/run" && "$bench" 1 Mb f) </dev/null >"$work/out" 2>"$work/err" || rc=$?
[[ $rc == 1 ]] || problem "exit $rc, not 1"
[[ $(cat "$work/err") == $'Error: File too large\nError: File too large' ]] ||
    problem "stderr is '$(cat "$work/err")'"
[[ $(report_words <"$work/out") == *" errors=2 "* ]] || problem "report: $(cat "$work/out")"
count_case "file-size limit"

echo "$passed passed, $failed failed"
((failed == 0))
