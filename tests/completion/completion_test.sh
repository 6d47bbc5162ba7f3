#!/usr/bin/env bash
# The bash completion. First as bash calls it: COMP_WORDS and COMP_CWORD
# set, the function called, COMPREPLY read. Then typed for real: an
# interactive bash on a pseudo-terminal (script(1)) gets a line with a Tab
# and an Enter, and the arguments the command received are compared, once
# with bash-completion's helpers loaded where they are installed and once
# without. Usage: completion_test.sh SCRIPT PROGRAM
set -u
script=$(realpath "$1") program=$(realpath "$2")
helpers=/usr/share/bash-completion/bash_completion
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && mkdir folder "dir one" && touch a.doc b.txt
touch "my letter 1990.doc" "it is.doc" "a b c.doc" $'tab\there.doc' \
    "[x].doc" "*" -- "-dash.doc"

failed=0 passed=0
check() {
    local what=$1 got=$2 wanted=$3
    if [[ $got == "$wanted" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $what -> '$got', wanted '$wanted'"
    fi
}

# expect WANTED WORD...: the completion of the last word is WANTED.
expect() {
    local wanted=$1
    shift
    COMP_WORDS=("$program" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _verbascii
    check "verbascii $*" "${COMPREPLY[*]}" "$wanted"
}

source "$script"
expect "--encoding= --eol= --exclude= --exclude-dir=" --e
expect "--output= --output-dir=" --outp
expect "-q" -q
expect "--eol=lf --eol=crlf" --eol=
expect "--eol=crlf" --eol=c
expect "crlf" --eol = c
expect "CP850 CP851 CP852 CP855 CP856 CP857 CP858" -e CP85
expect "--encoding=KOI8-R --encoding=KOI8-RU" --encoding=KOI8-R
expect "raw" --encoding ra
expect "KOI8-R KOI8-RU" -e koi8-r
expect "folder" -d f
expect "--output-dir=folder" --output-dir=f
expect "a.doc" -o a.
expect "a.doc" --files0-from a.
expect "a.doc" -j 2 a.
expect "" -e UTF-8
expect "--format=markdown" --format=M
expect "text markdown" --format ""

# typed LOAD LINE WANTED: LINE typed with Tab where it holds \t, then Enter;
# the command, a stand-in that prints each argument in <>, must have
# received WANTED. LOAD is the file sourced before the script, if any.
typed() {
    local load=$1 line=$2 wanted=$3 got
    got=$(printf '%s\n' \
        "verbascii() { [[ \$1 == --list-encodings || \$1 == --help ]] && exec '$program' \"\$@\"; printf '<%s>' \"\$@\"; echo; }" \
        "${load:+source $load}" "source $script" "$line" exit |
        TERM=dumb script -qec "bash --norc --noprofile -i" /dev/null |
        tr -d '\r' | grep '^<' | tail -n 1)
    check "${load:-plain}: $(printf '%q' "$line")" "$got" "$wanted"
}

loads=("")
[[ -f $helpers ]] && loads+=("$helpers")
for load in "${loads[@]}"; do
    typed "$load" $'verbascii my\t' "<my letter 1990.doc>"
    typed "$load" $'verbascii di\t' "<dir one/>"
    typed "$load" $'verbascii \'it\t' "<it is.doc>"
    typed "$load" $'verbascii a\\ b\t' "<a b c.doc>"
    typed "$load" $'verbascii tab\t' $'<tab\there.doc>'
    typed "$load" $'verbascii [\t' "<[x].doc>"
    typed "$load" $'verbascii \\*\t' "<*>"
    typed "$load" $'verbascii -- -da\t' "<--><-dash.doc>"
    typed "$load" $'verbascii -d di\t' "<-d><dir one/>"
    typed "$load" $'verbascii -o \'my\t' "<-o><my letter 1990.doc>"
    typed "$load" $'verbascii --files0-from=my\t' "<--files0-from=my letter 1990.doc>"
    typed "$load" $'verbascii -e cp43\t' "<-e><CP437>"
    typed "$load" $'verbascii --encoding=koi8-u\t' "<--encoding=KOI8-U>"
    typed "$load" $'verbascii --eol=cr\t' "<--eol=crlf>"
    typed "$load" $'verbascii --no-c\t' "<--no-clobber>"
    typed "$load" $'verbascii --log=my\t' "<--log=my letter 1990.doc>"
    typed "$load" $'verbascii --log my\t' "<--log><my letter 1990.doc>"
    typed "$load" $'verbascii --dry\t' "<--dry-run>"
    typed "$load" $'verbascii --sha\t' "<--shard=>"
    typed "$load" $'verbascii --exclude-\t' "<--exclude-dir=>"
    typed "$load" $'verbascii --keep-d\t' "<--keep-date>"
    typed "$load" $'verbascii --verb\t' "<--verbose>"
done

echo "completion: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
