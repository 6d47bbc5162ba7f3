// The output's form: what the writers put where the document has no text
// of its own, a footnote's reference, the start and end of a note's entry,
// and the sections after the running text. The scanner copies, the
// extractors and the note files write what the form says; neither asks
// which form it is.
#pragma once

#include <string_view>

struct OutputForm {
  // A footnote's reference in the running text: before its number, and
  // after it for series 1, 2 and 3.
  std::string_view referenceOpen;
  std::string_view referenceClose[3];
  // A footnote's entry in its note file, around its number, and its end.
  std::string_view footnoteOpen;
  std::string_view footnoteClose[3];
  std::string_view footnoteEnd;
  // A bibliography entry's start and end.
  std::string_view entryOpen;
  std::string_view entryEnd;
  // A CODE_OPEN that is the document's text (a footnote's series byte),
  // never to be taken for the writers' own.
  std::string_view codeOpenText;
  // What comes before each note file's entries, in the order of the slots,
  // and after the last.
  std::string_view headings[5];
  std::string_view closing;
  bool emptySections;         // a section without entries is written too
  bool endMarkEndsNotes;      // a note file's section stops at its END_MARK
  bool escapesText;           // OutFile's bytes pass through EscapeMarkdown
  std::string_view extension; // of a batch's outputs
};

// The plain text of the dialog: [1], [1a], [1b]; "n text" entries; five
// headed sections, always.
extern const OutputForm TEXT_FORM;
