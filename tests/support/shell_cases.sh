# Sourced by the shell tests: each case gathers its problems, then counts as passed or failed.
# The test ends with: echo "$passed passed, $failed failed"; ((failed == 0))

passed=0
failed=0
problems=()

problem() { problems+=("$*"); }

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
