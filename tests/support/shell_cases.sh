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

# The largest file the work folder's file system holds, worked out here apart from the program:
# FAT's 32-bit length; on ext2 and ext3 a block map (12 blocks, then one to three levels of
# 4-byte block numbers), on ext4 the larger of that and 2^32 - 1 blocks of extents; elsewhere
# the signed 64-bit length.
largest_file_length() {
    local type block mount
    type=$(stat -f -c %t "$1") block=$(stat -f -c %s "$1")
    mount=$(findmnt -n -o FSTYPE --target "$1" 2>/dev/null || true)
    python3 - "$type" "$block" "$mount" <<'EOF'
import sys
kind, block, mount = int(sys.argv[1], 16), int(sys.argv[2]), sys.argv[3]
largest = 2**63 - 1
if kind == 0x4D44:
    largest = 2**32 - 1
elif kind == 0xEF53 and 1024 <= block <= 65536 and block & (block - 1) == 0:
    per = block // 4
    mapped = (12 + per + per**2 + per**3) * block
    ext4 = max(mapped, (2**32 - 1) * block)
    largest = min(largest, mapped if mount in ("ext2", "ext3") else ext4)
print(f"{largest:,}".replace(",", "."))
EOF
}
