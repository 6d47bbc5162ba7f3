# The text of a document as pandoc reads it, on one line: its strings, a
# space for each space and break, each note's text in ⟦ ⟧ where the note
# stands. Any element that is not a paragraph, heading, list, string,
# space, break or note shows as «TYPE». With $notes, only the notes' texts,
# one per line.
def text:
  if .t == "Str" then .c
  elif .t == "Space" or .t == "SoftBreak" or .t == "LineBreak" then " "
  elif .t == "Note" then "⟦" + (.c | map(text) | join(" ")) + "⟧"
  elif .t == "Para" or .t == "Plain" then .c | map(text) | join("")
  elif .t == "Header" then .c[2] | map(text) | join("")
  elif .t == "BulletList" then .c | map(map(text) | join(" ")) | join(" ")
  else "«" + .t + "»"
  end;
if $notes == "yes"
then .blocks | .. | objects | select(.t == "Note") | .c | map(text) | join(" ")
else .blocks | map(text) | join(" ")
end
