# bash completion for kelvane-pack: its options, their values, *.raw files for ORIGINAL and NEW,
# and folders for FOLDER.

_kelvane_pack()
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
        -o | --output | --base)
            _filedir raw
            return
            ;;
        --patch | --apply)
            _filedir kpatch
            return
            ;;
        --map)
            _filedir
            return
            ;;
        --max-output | --max-inflated)
            return
            ;;
    esac
    $split && return

    # The operands so far: ORIGINAL first, then FOLDER; after "--" every word is one.
    local i operands=0 ended=0
    for ((i = 1; i < cword; i++)); do
        if ((ended)); then
            operands=$((operands + 1))
            continue
        fi
        case ${words[i]} in
            --) ended=1 ;;
            -o | --output | -j | --jobs | --max-output | --max-inflated | --base | --patch | \
                --apply | --map) ((i++)) ;;
            -*) ;;
            *) operands=$((operands + 1)) ;;
        esac
    done
    if ((!ended)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--output= --in-place --backup --dry-run --check --base=
            --patch= --apply= --rebase --keep-mine --keep-theirs --map= --json --quiet --wait
            --max-output= --max-inflated= --jobs= --help --version --' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    if ((operands == 0)); then
        _filedir raw
    else
        _filedir -d
    fi
} &&
    complete -F _kelvane_pack kelvane-pack
