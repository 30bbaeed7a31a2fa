# bash completion for kelvane-diff: its options, their values, and for OLD and NEW containers
# (*.raw), manifests (*.jsonl) and image folders.

_kelvane_diff()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        -j | --jobs)
            local cores
            cores=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 4)
            COMPREPLY=($(compgen -W "$(seq 1 "$cores")" -- "$cur"))
            return
            ;;
        --max-inflated)
            return
            ;;
        --report)
            _filedir html
            return
            ;;
    esac
    $split && return

    local i ended=0
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} == -- ]] && ended=1
    done
    if ((!ended)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--json --name-only --quiet --all --report= --max-inflated= --jobs=
            --help --version --' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir '@(raw|jsonl)'
} &&
    complete -F _kelvane_diff kelvane-diff
