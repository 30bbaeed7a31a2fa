# bash completion for kelvane-extract: its options, their values, and *.raw files for SOURCE.

_kelvane_extract()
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
        --kind)
            COMPREPLY=($(compgen -W 'png block unknown' -- "$cur"))
            return
            ;;
        -C | --directory)
            _filedir -d
            return
            ;;
        --ico)
            _filedir ico
            return
            ;;
        --max-output | --max-inflated | --index | --width | --name)
            return
            ;;
    esac
    $split && return

    # After "--" every word is a SOURCE.
    local i
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} == -- ]] && { _filedir raw; return; }
    done

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--list --test --json --index= --width= --kind= --name=
            --keep-going --stdout --directory= --parents --gallery --manifest --update --no-clobber --delete --ico=
            --open --quiet --strict --wait --max-output= --max-inflated= --jobs= --progress
            --no-progress --help --version --' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir raw
} &&
    complete -F _kelvane_extract kelvane-extract
