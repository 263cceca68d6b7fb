# bash completion for vantor-cli: its options, the window's unit words after a SIZE, and file
# names.

_vantor_cli() {
    local cur prev words cword
    _init_completion -n = || return

    case $cur in
    --seed=* | --piece=* | --leave=*)
        return
        ;;
    -*)
        COMPREPLY=($(compgen -W '-r --random --seed= -q --quick -f --force --verify
            --fill --check --probe --piece= --leave= --resume
            --progress --no-progress --json -h --help -V --version --' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
        ;;
    esac
    [[ $prev == --seed || $prev == --piece || $prev == --leave ]] && return

    # The whole-medium forms take one folder.
    local word
    for word in "${words[@]:1:cword-1}"; do
        [[ $word == -- ]] && break
        if [[ $word == --fill || $word == --check || $word == --probe ]]; then
            _filedir -d
            return
        fi
    done

    # The operands so far, options and --seed's own word left out.
    local i operands=0 ended=
    for ((i = 1; i < cword; i++)); do
        if [[ -z $ended && ${words[i]} == -- ]]; then
            ended=1
        elif [[ -z $ended && ${words[i]} == --seed ]]; then
            ((i++))
        elif [[ -n $ended || ${words[i]} != -?* ]]; then
            ((operands++))
        fi
    done
    # After a plain number, a unit word may follow; after anything else, the file.
    if ((operands == 1)) && [[ ${words[cword - 1]} =~ ^[0-9]+$ ]]; then
        COMPREPLY=($(compgen -W 'Bytes Kb Mb Gb Tb Pb Eb' -- "$cur"))
    fi
    if ((operands >= 1)); then
        _filedir
    fi
} &&
    complete -F _vantor_cli vantor-cli
