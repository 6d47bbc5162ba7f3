# bash completion for verbascii(1)
#
# Every name reaches COMPREPLY whole, one array element each (mapfile, never
# an unquoted $(...)), and bash quotes it as it inserts it. With
# bash-completion's helpers the word is split and dequoted by them;
# without, by the plain code below.

# The options as `verbascii --help` lists them, one a line: the form as
# typed (with a trailing = where the long form takes a value) and what the
# value is, as --help names it (OUTPUT, DIR, lf|crlf...). The program is
# the one place that knows its options.
_verbascii_options()
{
    "${COMP_WORDS[0]}" --help 2>/dev/null | awk '
        /^  -[^ ], --[^ ]/ || /^      --[^ ]/ {
            forms = $1 " " $2
            sub(/^ +/, "", forms)
            value = ""
            if (match($0, /--[^ =]+=[^ ]+/)) {
                value = substr($0, RSTART, RLENGTH)
                sub(/^[^=]*=/, "", value)
            }
            n = split(forms, form, /[ ,]+/)
            for (i = 1; i <= n; i++) {
                if (form[i] !~ /^-/)
                    break
                word = form[i]
                sub(/=.*/, "", word)
                print (word ~ /^--/ && value != "" ? word "=" : word), value
            }
        }'
}

# What the option takes, as --help names it; nothing for a flag or an
# option that --help does not list.
_verbascii_value_of()
{
    local form value
    while read -r form value; do
        [[ ${form%=} == "$1" ]] && { printf '%s' "$value"; return; }
    done < <(_verbascii_options)
}

# The options whose value is the next word when it is not joined by "=".
_verbascii_takes_value()
{
    [[ $1 == -* && -n $(_verbascii_value_of "$1") ]]
}

# The typed word as the shell will read it: a leading quote opened and,
# outside quotes, each backslash taking the byte after it.
_verbascii_dequote()
{
    local word=$1 plain="" i
    case $word in
    \'*) word=${word#\'} && plain=${word%\'} ;;
    \"*) word=${word#\"} && plain=${word%\"} ;;
    *)
        for ((i = 0; i < ${#word}; i++)); do
            if [[ ${word:i:1} == \\ ]] && ((i + 1 < ${#word})); then
                i=$((i + 1))
            fi
            plain+=${word:i:1}
        done
        ;;
    esac
    printf '%s' "$plain"
}

# Files (or, with -d, folders) whose names begin with the typed word.
_verbascii_names()
{
    local kind=${1:--f} word=$2
    if declare -F _filedir >/dev/null; then
        local cur=$word
        if [[ $kind == -d ]]; then _filedir -d; else _filedir; fi
        return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen "$kind" -- "$(_verbascii_dequote "$word")")
}

# The words of list that begin with word, in any case.
_verbascii_matching()
{
    local word=${2,,} entry
    COMPREPLY=()
    for entry in $1; do
        [[ ${entry,,} == "$word"* ]] && COMPREPLY+=("$entry")
    done
}

# Completes the value of option, the word typed so far being value, by
# what --help calls it: a character set, one of a|b, a folder or a file.
_verbascii_value()
{
    local option=$1 value=$2 kind
    kind=$(_verbascii_value_of "$option")
    case $kind in
    "") return 1 ;;
    CHARSET)
        _verbascii_matching "raw $("${COMP_WORDS[0]}" --list-encodings 2>/dev/null)" \
            "$(_verbascii_dequote "$value")"
        ;;
    *\|*) _verbascii_matching "${kind//|/ }" "$value" ;;
    DIR) _verbascii_names -d "$value" ;;
    FILE | OUTPUT | F) _verbascii_names -f "$value" ;;
    *) COMPREPLY=() ;;
    esac
    return 0
}

# True when a word before the current one is a "--" that ends the options.
_verbascii_after_options()
{
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && return 0
        _verbascii_takes_value "${COMP_WORDS[i]}" && i=$((i + 1))
    done
    return 1
}

_verbascii()
{
    local cur prev option=""
    if declare -F _init_completion >/dev/null; then
        local words cword split
        _init_completion -s || return
        [[ $split == true ]] && option=$prev
    else
        cur=${COMP_WORDS[COMP_CWORD]} prev=""
        ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
        # "--eol=cr" arrives as "--eol" "=" "cr" where = breaks words.
        if [[ $cur == = ]]; then
            option=$prev cur=""
        elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
            option=${COMP_WORDS[COMP_CWORD - 2]}
        elif [[ $cur == --*=* ]]; then
            option=${cur%%=*} cur=${cur#*=}
            _verbascii_value "$option" "$cur" || return
            COMPREPLY=("${COMPREPLY[@]/#/$option=}")
            return
        fi
    fi
    if _verbascii_after_options; then
        _verbascii_names -f "$cur"
        return
    fi
    [[ -n $option ]] && { _verbascii_value "$option" "$cur"; return; }
    _verbascii_value "$prev" "$cur" && return
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_verbascii_options | cut -d ' ' -f 1)" -- "$cur")
        [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    _verbascii_names -f "$cur"
}

complete -F _verbascii verbascii
