#!/usr/bin/env bash
# The bash completion, driven as bash drives it: COMP_WORDS and COMP_CWORD
# set, the function called, COMPREPLY read. Usage: completion_test.sh
# SCRIPT PROGRAM
set -u
script=$1 program=$2
source "$script"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && mkdir folder && touch a.doc b.txt

failed=0 passed=0
# expect WANTED WORD...: the completion of the last word is WANTED.
expect() {
    local wanted=$1
    shift
    COMP_WORDS=("$program" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _verbascii
    local got="${COMPREPLY[*]}"
    if [[ $got == "$wanted" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: verbascii $* -> '$got', wanted '$wanted'"
    fi
}

expect "--encoding= --eol=" --e
expect "--output= --output-dir=" --outp
expect "-q" -q
expect "--eol=lf --eol=crlf" --eol=
expect "--eol=crlf" --eol=c
expect "crlf" --eol = c
expect "CP850 CP851 CP852 CP855 CP856 CP857 CP858" -e CP85
expect "--encoding=KOI8-R --encoding=KOI8-RU" --encoding=KOI8-R
expect "raw" --encoding r
expect "folder" -d f
expect "--output-dir=folder" --output-dir=f
expect "a.doc" -o a
expect "a.doc" --files0-from a
expect "a.doc" -j 2 a
expect "" -e UTF-8

echo "completion: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
