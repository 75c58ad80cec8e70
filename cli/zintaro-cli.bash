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

    # What every working command takes besides its own options.
    local display='--progress --no-progress --verbose -v --help -h'
    case $command in
        split)
            case $prev in
                --size)
                    # a number with a suffix: offer the suffixes after the digits
                    if [[ $cur =~ ^[0-9]+$ ]]; then
                        COMPREPLY=($(compgen -P "$cur" -W 'K M G T P E KiB MiB GiB TiB PiB EiB
                            kB KB MB GB TB PB EB'))
                    fi
                    return
                    ;;
                --parts | --label | --prefix | --recovery)
                    return # a number or a text: nothing to offer
                    ;;
            esac
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--parts --size --prefix --label --delete-source
                    --restorer --checksums --recovery $display" -- "$cur"))
                return
            fi
            ;;
        join)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--set --force $display" -- "$cur"))
                return
            fi
            ;;
        verify)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--ignore-missing --quiet --status --strict --warn -w
                    $display" -- "$cur"))
                return
            fi
            _filedir sha256
            return
            ;;
        repair)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$display" -- "$cur"))
                return
            fi
            _filedir sha256
            return
            ;;
        cut)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$display" -- "$cur"))
                return
            fi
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
