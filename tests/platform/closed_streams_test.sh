#!/usr/bin/env bash
# Both programs started with standard streams closed, as a desktop or a careless script may
# start them: no file either opens may take a stream's descriptor and get its lines.
set -euo pipefail

bench=$(realpath "${1:?usage: closed_streams_test.sh VANTOR_BENCH VANTOR}")
vantor=$(realpath "${2:?usage: closed_streams_test.sh VANTOR_BENCH VANTOR}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=../support/shell_cases.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_cases.sh"

# Closes the standard streams in closes (0, 1 and 2 as words) of the shell it runs in.
close_streams() {
    local closes=$1 fd
    for fd in $closes; do
        eval "exec $fd>&-"
    done
}

# Where each descriptor in fds of process pid leads, or "closed", each followed by a space.
stream_targets() {
    local pid=$1 fds=$2 fd targets=
    for fd in $fds; do
        targets+="$(readlink "/proc/$pid/fd/$fd" || echo closed) "
    done
    printf '%s' "$targets"
}

# Whether process pid is blocked in poll, as its event loop is once its window is up and
# nothing happens: the first field of /proc/PID/syscall is the call it is in.
case $(uname -m) in
aarch64) poll_calls=" 73 " ;;   # ppoll
*) poll_calls=" 7 271 " ;;     # poll, ppoll
esac
waits_for_events() {
    local call
    call=$(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null) || return 1
    [[ $poll_calls == *" $call "* ]]
}

# Runs the bench in a fresh folder with the streams in closes closed (0, 1 and 2 as words) and
# a file-size limit in 1 KiB blocks, or "-" for none. What the open streams carry lands in
# out and err.
run_bench() {
    local closes=$1 limit=$2
    shift 2
    rm -rf "$work/run" && mkdir "$work/run"
    if [[ -n ${before:-} ]]; then
        printf '%s' "$old_content" >"$work/run/f"
    fi
    rc=0
    (
        cd "$work/run"
        [[ $limit == - ]] || ulimit -f "$limit"
        close_streams "$closes"
        exec "$bench" "$@"
    ) </dev/null >"$work/out" 2>"$work/err" || rc=$?
}

# name | closed | limit | before | arguments | exit | f after (kind[:length]) | stderr holds
cases=$(
    cat <<'EOF_CASES'
stderr closed, quick mode fails past the limit over an old file|2|4|old|--yes --quick 1 Mb f|1|old|
stderr closed, zero mode stops at the limit|2|4||1 Mb f|1|zeros:4096|
stderr closed, a total no file can hold|2|-||--quick 16 Eb f|1|none|
stdout closed: the report is lost, and says so|1|-||100 Bytes f|1|zeros:100|vantor-bench: cannot write the report: Bad file descriptor
stdin closed|0|-||100 Bytes f|0|zeros:100|
all three closed, over an old file|0 1 2|-|old|--yes 100 Bytes f|1|zeros:100|
EOF_CASES
)
while IFS='|' read -r name closes limit before args want_rc after want_err; do
    read -ra argv <<<"$args"
    run_bench "$closes" "$limit" "${argv[@]}"
    [[ $rc == "$want_rc" ]] || problem "exit $rc, not $want_rc"
    check_file "$work/run/f" "${after%%:*}" "${after#*:}"
    if [[ -n $want_err ]]; then
        grep -qF -- "$want_err" "$work/err" || problem "stderr lacks '$want_err': $(cat "$work/err")"
    fi
    if [[ " $closes " != *" 1 "* && $want_rc == 0 ]]; then
        [[ $(tail -n1 "$work/out") == '{"total": '* ]] || problem "no report on stdout: $(cat "$work/out")"
    fi
    count_case "vantor-bench, $name"
done <<<"$cases"

# The window program runs until it is closed: while it is up, each stream that was closed
# leads to /dev/null, and nothing else took its place.
for closes in "0" "1" "2" "0 1 2"; do
    rm -rf "$work/run" && mkdir "$work/run"
    (
        cd "$work/run"
        close_streams "$closes"
        QT_QPA_PLATFORM=offscreen exec "$vantor"
    ) </dev/null >/dev/null 2>"$work/err" &
    pid=$!
    # Qt's start-up opens descriptors of its own; the streams are looked at once it is over.
    for _ in $(seq 500); do
        waits_for_events "$pid" && break
        sleep 0.01
    done
    waits_for_events "$pid" || problem "vantor never reached its event loop"
    seen=$(stream_targets "$pid" "$closes")
    kill "$pid" 2>/dev/null || problem "vantor ended by itself: $(cat "$work/err")"
    wait "$pid" 2>/dev/null || true
    want=
    for fd in $closes; do
        want+="/dev/null "
    done
    [[ $seen == "$want" ]] || problem "the closed streams lead to '$seen', not '$want'"
    count_case "vantor, streams $closes closed"
done

echo "$passed passed, $failed failed"
((failed == 0))
