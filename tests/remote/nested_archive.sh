# Sourced by the tests of many machines. nested_archive FIRST LAST: makes
# archive/YEAR/letterI.doc and archive/YEAR/letters/letterI.doc, I from 1
# to 10, for each year, as people keep them: equal names in many folders.
nested_archive() {
    local year i
    for year in $(seq "$1" "$2"); do
        mkdir -p "archive/$year/letters" || return 1
        for i in $(seq 1 10); do
            printf 'Letter %d of %d\xaeFN1 note %d\xaf, filed\xaeX5 entry\xaf\r\n' \
                "$i" "$year" "$i" >"archive/$year/letter$i.doc"
            printf 'Reply %d\r\n' "$i" >"archive/$year/letters/letter$i.doc"
        done
    done
}
