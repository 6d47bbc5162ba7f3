# bash completion for verbascii(1)

_verbascii_options='-o --output= -d --output-dir= -e --encoding= --eol= --raw
-j --jobs= -n --no-clobber -q --quiet -r --recursive --parents --files0-from=
--list-encodings
-h --help -V --version'

# Completes the value of option, the word to complete being value.
_verbascii_value()
{
    local option=$1 value=$2
    case $option in
    -e | --encoding)
        local sets
        sets=$("${COMP_WORDS[0]}" --list-encodings 2>/dev/null)
        COMPREPLY=($(compgen -W "raw $sets" -- "$value"))
        ;;
    --eol)
        COMPREPLY=($(compgen -W "lf crlf" -- "$value"))
        ;;
    -o | --output | --files0-from)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$value"))
        ;;
    -d | --output-dir)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$value"))
        ;;
    -j | --jobs)
        COMPREPLY=()
        ;;
    *)
        return 1
        ;;
    esac
    return 0
}

_verbascii()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--eol=cr" arrives as "--eol" "=" "cr" where = breaks words.
    if [[ $cur == = ]]; then
        _verbascii_value "$prev" "" && return
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        _verbascii_value "${COMP_WORDS[COMP_CWORD - 2]}" "$cur" && return
    elif [[ $cur == --*=* ]]; then
        local option=${cur%%=*}
        _verbascii_value "$option" "${cur#*=}" || return
        COMPREPLY=("${COMPREPLY[@]/#/$option=}")
        return
    fi
    _verbascii_value "$prev" "$cur" && return
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$_verbascii_options" -- "$cur"))
        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
}

complete -F _verbascii verbascii
