#!/usr/bin/env bash
# The guide's session for a box of DOS disks, run as it stands on a box of
# the test's own: documents with a backup beside them, a program, two
# archives of one base name, a document with bytes after its end mark.
set -euo pipefail
guide=$1 program=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v jq >/dev/null || { echo "jq is not installed: skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/box/DISK2"
ln -s "$program" "$work/bin/verbascii"
cd "$work"

document() { printf 'Minutes of %s\xae''FN1 a note\xaf.\r\n\x1a' "$1"; }
document CHAP1 > box/CHAP1.DOC
document "CHAP1, older" > box/CHAP1.BAK
{ document README; printf 'old text'; } > box/README
# An executable of two pages, its header four paragraphs long.
{ printf 'MZ\x00\x00\x02\x00\x00\x00\x04\x00'; head -c 1014 /dev/zero; } > box/DISK2/EDIT.EXE
# An ARC archive of README.TXT, stored with method 8, 17 May 1991.
{ printf '\x1a\x08README.TXT\x00\x00\x00\x0a\x00\x00\x00\xb1\x16\x00\x00'
  printf '\x00\x00\x14\x00\x00\x00'; head -c 10 /dev/zero; printf '\x1a\x00'; } > box/BACK0.ARC
printf 'PK\x03\x04\x14\x00\x06\x00' > box/BACK0.ZIP

# The recipe: the sh block after its marker in the guide.
awk '/<!-- dos-box recipe -->/ { marked = 1; next }
     marked && /^```sh/ { inside = 1; next }
     inside && /^```/ { exit }
     inside { print }' "$guide" > recipe.sh
[[ -s recipe.sh ]] || fail "no dos-box recipe in $guide"
PATH="$work/bin:$PATH" bash recipe.sh > said.txt 2> errors.txt ||
  fail "the recipe ended with status $?: $(cat errors.txt)"

expected() {
  cat <<'END'
box/BACK0.ARC: not a Verbatile document (ARC archive); not converted
box/BACK0.ZIP: not a Verbatile document (Zip archive); not converted
box/DISK2/EDIT.EXE: not a Verbatile document (DOS executable); not converted
box/BACK0.ARC: ARC archive
box/BACK0.ZIP: Zip archive
box/DISK2/EDIT.EXE: DOS executable
box/README: 8 bytes after the end mark were not converted
END
}
diff <(expected | sort) <(sort said.txt) || fail "the recipe said otherwise"
[[ $(ls text) == $'CHAP1.BAK.txt\nCHAP1.DOC.txt\nREADME.txt' ]] ||
  fail "outputs, the program's none: $(ls -R text)"
[[ $(wc -l < box.sha256) == 3 ]] || fail "manifest: $(cat box.sha256)"
[[ $(jq -r .status box.log | sort | uniq -c | tr -s ' ') == \
   $' 3 converted\n 6 not_document\n 3 skipped' ]] ||
  fail "log: $(cat box.log)"
echo "the guide's DOS box session: as the guide says"
