# bash completion for zintaro-cli                          -*- shell-script -*-

_zintaro_cli()
{
    local cur prev words cword
    _init_completion || return

    local commands="split join verify repair cut restorer"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            split | join | verify | repair | cut | restorer)
                command=${words[i]}
                break
                ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help -h --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    case $command in
        split)
            case $prev in
                --parts | --size | --label | --recovery)
                    return # a number or a text: nothing to offer
                    ;;
            esac
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--parts --size --label --delete-source
                    --restorer --checksums --recovery --help -h' -- "$cur"))
                return
            fi
            ;;
        join)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--set --force --help -h' -- "$cur"))
                return
            fi
            ;;
        verify)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--ignore-missing --help -h' -- "$cur"))
                return
            fi
            _filedir sha256
            return
            ;;
        repair)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--help -h' -- "$cur"))
                return
            fi
            _filedir sha256
            return
            ;;
        restorer)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--help -h' -- "$cur"))
                return
            fi
            _filedir -d
            return
            ;;
        *)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--help -h' -- "$cur"))
                return
            fi
            ;;
    esac
    _filedir
} &&
    complete -F _zintaro_cli zintaro-cli

# ex: filetype=sh
