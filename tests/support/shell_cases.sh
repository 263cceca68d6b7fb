# Sourced by the shell tests: each case gathers its problems, then counts as passed or failed;
# the check of a file a case leaves, and the old content it may write over, are shared too.
# The test ends with: echo "$passed passed, $failed failed"; ((failed == 0))

passed=0
failed=0
problems=()

problem() { problems+=("$*"); }

# A file that is already there: longer than what the cases write over it.
old_content=$(printf 'x%.0s' {1..300})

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
    problems=()
}

# The file at a path: length N and its content, zeros or random (not all zero, no two 32 KiB
# blocks alike); or old_content untouched, an empty folder or a FIFO still there, or none at all.
check_file() {
    local path=$1 kind=$2 length=${3:-}
    if [[ $kind == none ]]; then
        [[ ! -e $path ]] || problem "$path was made"
        return
    fi
    if [[ $kind == folder ]]; then
        [[ -d $path && -z $(ls -A "$path") ]] || problem "$path is no longer an empty folder"
        return
    fi
    if [[ $kind == fifo ]]; then
        [[ -p $path ]] || problem "$path is no longer a FIFO"
        return
    fi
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
