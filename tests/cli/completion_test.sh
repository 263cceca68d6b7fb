#!/usr/bin/env bash
# vantor-cli's bash completion: the words offered after each command line typed so far.
set -uo pipefail

completion=${1:?usage: completion_test.sh PATH_TO_COMPLETION_FILE}
# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion
# shellcheck source=/dev/null
source "$completion"
# shellcheck source=../support/shell_cases.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_cases.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && touch disk.img notes.txt && mkdir folder

# The words offered for the line, the last word being completed, sorted on one line.
offered() {
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    # compopt complains outside a real completion, which this is not.
    _vantor_cli vantor-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

while IFS='|' read -r line want; do
    got=$(offered "$line")
    [[ $got == "$want" ]] || problem "offered '$got', not '$want'"
    count_case "completion of '$line'"
done <<END
vantor-cli --ver|--verify --version
vantor-cli --no|--no-progress
vantor-cli --se|--seed=
vantor-cli -|-- --check --fill --force --help --json --leave= --no-progress --piece= --probe --progress --quick --random --resume --seed= --verify --version -V -f -h -q -r
vantor-cli --fi|--fill
vantor-cli --fill |folder
vantor-cli --check --resume |folder
vantor-cli --probe f|folder
vantor-cli --fill --piece=8M |folder
vantor-cli --fill --leave |
vantor-cli |
vantor-cli 5 |Bytes Eb Gb Kb Mb Pb Tb disk.img folder notes.txt
vantor-cli -r 5 M|Mb
vantor-cli 5 Mb |disk.img folder notes.txt
vantor-cli 5G |disk.img folder notes.txt
vantor-cli 5G d|disk.img
vantor-cli --seed 5 |
vantor-cli --seed=5 |
vantor-cli --seed=5 7 K|Kb
END

echo "$passed passed, $failed failed"
((failed == 0))
