#!/usr/bin/env bash
# The window program's command line, as a shell or a script meets it: --help and --version
# without a display, a refusal of what it does not know, and one line when no display is there.
set -euo pipefail

vantor=$(realpath "${1:?usage: command_line_test.sh VANTOR}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=../support/shell_cases.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_cases.sh"

# A display number with no server behind it: neither its socket nor its lock file exists.
dead=
for n in $(seq 900 999); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
        dead=:$n
        break
    fi
done
[[ -n $dead ]] || { echo "no free display number"; exit 1; }

no_display="vantor: cannot open a display (neither DISPLAY nor WAYLAND_DISPLAY is usable)"
mkdir -m 0700 "$work/runtime"

# name | environment beyond PATH, HOME and XDG_RUNTIME_DIR (DEAD: the dead display) |
# arguments | exit | stdout's first line | stderr, its lines joined by /
cases=$(
    cat <<EOF_CASES
--help, with no display||--help|0|Usage: vantor [OPTION]...|
-h||-h|0|Usage: vantor [OPTION]...|
--version, with no display||--version|0|vantor @VERSION@|
-V, on a display that is not there|DISPLAY=DEAD|-V|0|vantor @VERSION@|
Qt's option takes its value before --version||-style fusion --version|0|vantor @VERSION@|
an unknown option||--frob|2||vantor: unrecognized option '--frob'/Try 'vantor --help'.
an unknown option after Qt's|DISPLAY=DEAD|-style fusion -frob|2||vantor: unrecognized option '-frob'/Try 'vantor --help'.
a value joined to an option that takes none||-platform=xcb|2||vantor: unrecognized option '-platform=xcb'/Try 'vantor --help'.
a stray argument||file.bin|2||vantor: unexpected argument 'file.bin'/Try 'vantor --help'.
an argument after --||-- -style|2||vantor: unexpected argument '-style'/Try 'vantor --help'.
Qt's option without its value||-style|2||vantor: option '-style' requires an argument/Try 'vantor --help'.
no display at all|||1||$no_display
--help as the value of -qwindowtitle||-qwindowtitle --help|1||$no_display
a display with no server|DISPLAY=DEAD||1||$no_display
the X11 platform named, its display gone|DISPLAY=DEAD QT_QPA_PLATFORM=xcb||1||$no_display
a display with no server as Qt's option||-display DEAD|1||$no_display
a Wayland display that is not there|WAYLAND_DISPLAY=vantor-test-none||1||$no_display
a dead Wayland display and no runtime folder (libwayland's own line held back where qt6-wayland is installed)|WAYLAND_DISPLAY=vantor-test-none XDG_SESSION_TYPE=wayland XDG_RUNTIME_DIR=||1||$no_display
EOF_CASES
)
version=$(sed -n 's/^project(Vantor VERSION \([0-9.]*\).*/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../../CMakeLists.txt")
while IFS='|' read -r name vars args want_rc want_out want_err; do
    read -ra argv <<<"${args//DEAD/$dead}"
    read -ra env_vars <<<"${vars//DEAD/$dead}"
    rc=0
    env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$work/runtime" "${env_vars[@]}" \
        timeout 30 "$vantor" "${argv[@]}" </dev/null >"$work/out" 2>"$work/err" || rc=$?
    [[ $rc == "$want_rc" ]] || problem "exit $rc, not $want_rc"
    want_out=${want_out//@VERSION@/$version}
    if [[ -n $want_out ]]; then
        [[ $(head -n1 "$work/out") == "$want_out" ]] || problem "stdout: $(cat "$work/out")"
        [[ ! -s $work/err ]] || problem "stderr: $(cat "$work/err")"
    else
        [[ ! -s $work/out ]] || problem "stdout: $(cat "$work/out")"
        [[ $(paste -sd/ "$work/err") == "$want_err" ]] || problem "stderr: $(cat "$work/err")"
    fi
    count_case "vantor $name"
done <<<"$cases"

# Usage or a version that never reached stdout is no success, for a closed stream as for a full one.
for option in --help --version; do
    rc=0
    env -i PATH="$PATH" HOME="$work" "$vantor" "$option" </dev/null >&- 2>"$work/err" || rc=$?
    [[ $rc == 1 ]] || problem "exit $rc with stdout closed, not 1"
    [[ $(cat "$work/err") == "vantor: cannot write to stdout: Bad file descriptor" ]] ||
        problem "stderr with stdout closed: $(cat "$work/err")"
    rc=0
    env -i PATH="$PATH" HOME="$work" "$vantor" "$option" </dev/null >/dev/full 2>"$work/err" || rc=$?
    [[ $rc == 1 ]] || problem "exit $rc with stdout full, not 1"
    [[ $(cat "$work/err") == "vantor: cannot write to stdout: No space left on device" ]] ||
        problem "stderr with stdout full: $(cat "$work/err")"
    count_case "vantor $option with nowhere to print"
done

echo "$passed passed, $failed failed"
((failed == 0))
