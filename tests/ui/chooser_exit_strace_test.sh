#!/usr/bin/env bash
# The window's process never looks at a folder the user browses: every stat, listing, watch,
# new folder and rename of one is the worker's. The chooser is driven over a folder of its own
# (opened, asked about, a folder made and named in it, a path typed) under the process tracer,
# and no process but the worker may name that folder in a file-system call. Skips (77) without
# strace, or where it may not trace.
# Usage: chooser_exit_strace_test.sh CHECK_PROGRAM
set -uo pipefail
check=$1
command -v strace >/dev/null || { echo "no strace"; exit 77; }
strace -qq -o /dev/null true 2>/dev/null || { echo "strace cannot trace here (ptrace refused)"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vantor-trace.XXXXXX")
trap 'rm -rf "$work"' EXIT
folder=$work/browsed
mkdir -p "$folder/a/inside"
calls=execve,stat,lstat,newfstatat,statx,access,faccessat,faccessat2,open,openat,openat2
calls=$calls,getdents64,mkdir,mkdirat,rename,renameat,renameat2,inotify_add_watch
calls=$calls,readlink,readlinkat,chdir,truncate,unlink,unlinkat,rmdir,utimensat
status=0
ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 strace -qq -f -ff -o "$work/trace" -e trace=$calls \
    "$check" "$folder" strace || status=$?
[ "$status" -eq 0 ] || { echo "the chooser's run failed with status $status (5: not named)"; exit 1; }
[ -d "$folder/a/named" ] || { echo "no folder made and named"; exit 1; }

workers=0
bad=0
for trace in "$work"/trace.*; do
    if grep -q 'execve(".*/vantor-folder-worker"' "$trace"; then
        workers=$((workers + 1))
        continue  # the worker, and what it did before it became the worker
    fi
    if grep -v '^execve(' "$trace" | grep -F -- "$folder"; then
        echo "^ from ${trace##*.}, not the worker"
        bad=1
    fi
done
[ "$workers" -ge 1 ] || { echo "no worker was traced"; exit 1; }
grep -h -F -- "$folder" "$work"/trace.* | grep -q 'mkdir' || { echo "the worker made no folder"; exit 1; }
[ "$bad" -eq 0 ] || { echo "the window's process called the file system on a browsed folder"; exit 1; }
echo "PASS: $workers worker(s), no browsed folder in the window's calls"
