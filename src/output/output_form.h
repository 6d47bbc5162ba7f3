// The output's form, one value each: its name for --format, the
// extension of its outputs, what the writers put where the document has no
// text of its own (an opening, a footnote's reference, the start and end of
// a note's entry, the sections after the running text), and the escaper its
// text passes on the way out, if any. The scanner copies, the extractors,
// the note files and the stream do what the form says; none asks which
// form it is.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

struct OutputForm {
  std::string_view name;      // for --format, in any case
  std::string_view extension; // of a batch's outputs
  std::string_view opening;   // before the running text
  // A footnote's reference in the running text, and the start of its entry
  // in its note file, for series 1, 2 and 3: NUMBER_HERE stands for its
  // number, as often as the form wants it (up to MOST_NUMBERS times); then
  // the entry's end.
  std::string_view reference[3];
  std::string_view footnote[3];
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
  bool emptySections;    // a section without entries is written too
  bool endMarkEndsNotes; // a note file's section stops at its END_MARK
  // The escaper of OutFile's bytes, or none: started afresh for each output
  // with its line ends (CR LF, else LF), it keeps what it needs from one
  // piece to the next, and writes into out, which has EscapedRoom of the
  // piece's size, answering how many bytes it wrote.
  void (*startEscaping)(bool crlf);
  std::size_t (*escape)(std::span<const unsigned char> piece,
                        unsigned char *out);
};

// Where a footnote's number goes in a form's reference and entry start.
inline constexpr std::string_view NUMBER_HERE = "{n}";
inline constexpr std::size_t MOST_NUMBERS = 4;

// The most bytes a form's escaper makes of one byte of a piece.
inline constexpr std::size_t MAX_ESCAPED_BYTE = 8;

// The room that escaping size bytes needs: 64 bytes more than they can
// become, for copies of a fixed size.
constexpr std::size_t EscapedRoom(std::size_t size) {
  return MAX_ESCAPED_BYTE * size + 64;
}
