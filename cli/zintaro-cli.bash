# bash completion for zintaro-cli                          -*- shell-script -*-
#
# Plain bash: it needs none of the bash-completion package's helpers, which
# a system without that package lacks.

# Names for the word being completed: folders only (-d), files ending in
# .SUFFIX and folders (SUFFIX), or every file and folder (nothing).
_zintaro_cli_names()
{
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    case $1 in
        -d) COMPREPLY=($(compgen -d -- "$cur")) ;;
        '') COMPREPLY=($(compgen -f -- "$cur")) ;;
        *) COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X "!*.$1" -- "$cur")) ;;
    esac
}

_zintaro_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local -i i
    # "--size=4" arrives as "--size" "=" "4": the option is the word before
    # "=", and right after "=" the word to complete is empty.
    if [[ $cur == = ]]; then
        cur=""
    elif [[ $prev == = ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    local command="" ended=""
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            split | join | verify | repair | cut | restorer)
                [[ -z $command ]] && command=${COMP_WORDS[i]}
                ;;
            --) [[ -n $command ]] && ended=yes ;;
        esac
    done

    COMPREPLY=()
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help -h --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W "split join verify repair cut restorer" -- "$cur"))
        fi
        return
    fi

    # What every working command takes besides its own options.
    local display='--progress --no-progress --verbose -v --help -h'
    local options="" names=""
    case $command in
        split)
            if [[ -z $ended ]]; then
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
            fi
            options="--parts --size --prefix --label --delete-source --restorer --checksums --recovery $display"
            ;;
        join)
            options="--set --force $display"
            ;;
        verify)
            options="--ignore-missing --quiet --status --strict --warn -w $display"
            names=sha256
            ;;
        repair)
            options=$display
            names=sha256
            ;;
        cut)
            options=$display
            ;;
        restorer)
            options='--help -h'
            names=-d
            ;;
    esac
    if [[ -z $ended && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    _zintaro_cli_names "$names"
} &&
    complete -F _zintaro_cli zintaro-cli

# ex: filetype=sh
