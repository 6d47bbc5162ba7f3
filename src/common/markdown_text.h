// The Markdown form, as pandoc's markdown reader takes it: references
// [^1], [^1a], [^1b]; each note a definition after the running text, its
// lines after the first indented so that it stays one note; the
// bibliographies under headings, an item for each entry. The document's
// own text is escaped on its way out, so that nothing in it is taken for
// markup.
//
// The writers mark what is markup in the bytes they write: CODE_OPEN, a
// byte that tells what the markup is (a reference, a note's or an item's
// start, lines to write), a note's label or the lines, and CODE_OPEN
// again. A CODE_OPEN of the document's own text is written as a mark of
// its own (codeOpenText), so no byte of a document is ever taken for one.
// The escaper writes the markup, takes the marks out and escapes every
// other byte; it writes every line end, the text's (CR LF, LF or a lone
// CR) and the markup's, as the state says.
#pragma once

#include "common/output_form.h"

#include <cstddef>
#include <span>

extern const OutputForm MARKDOWN_FORM;

// What the escaper keeps from one piece of an output to the next. Where a
// byte's escape depends on the text before it, that text is looked up in
// the piece, and in what the last piece ended with.
struct MarkdownState {
  enum Where : unsigned char { TEXT, MARK, MARKUP };
  Where where = TEXT;
  unsigned char markup = 0;    // what the markup in hand is
  bool lineStart = true;       // no text yet on this line, or in this note
  bool indented = false;       // a note's or an item's next lines are indented
  bool afterReference = false; // the last bytes were a reference
  bool afterCr = false;        // the last text byte was a CR: an LF is its
  bool endedLine = false;      // what was written ends with a line end
  bool crlf = false;           // every line end is CR LF, else LF
  bool awaitingText = false;   // a note's or an item's text has not begun:
                               // its line ends are left out
  unsigned char box = 0;       // how far a task's box has come ([ ] or [x])
  // What the last piece's text ended with: its last byte, its last word
  // (letters, digits, periods: its last 7 bytes packed from the lowest,
  // the oldest; a length past 7 says it began before them), the letters
  // and digits after its
  // last colon (-1 when there was none: a short code :smile:), and the
  // letters and digits its last line began with while nothing else came
  // (0 when it began otherwise, or is done: 1. a) iv.).
  unsigned char last = 0;
  unsigned long long word = 0;
  unsigned wordLength = 0;
  int sinceColon = -1;
  unsigned lead = 0;
  bool leadDigits = false, leadRoman = false; // all digits, all numerals
};

// The most bytes one byte can become: a CR that ends a note's line becomes
// CR LF and the next line's indentation; the mark of a note's start
// becomes two line ends and [^, with ]: at its end. (A mark and its byte
// together, after an empty note, become &#32;, two line ends and [^: within
// twice this, or the room's 64 where a piece starts between the two.)
inline constexpr std::size_t MAX_ESCAPED_BYTE = 8;

// The state of the escaper on OutFile's writes, started afresh for each
// conversion.
extern MarkdownState OutMarkdownState;

// The room that escaping size bytes needs: 64 bytes more than they can
// become, for copies of a fixed size.
constexpr std::size_t EscapedRoom(std::size_t size) {
  return MAX_ESCAPED_BYTE * size + 64;
}

// Escapes bytes into out, which holds EscapedRoom(bytes.size()) bytes, and
// answers how many it wrote. The bytes lie in a stream's buffer: whole
// blocks may be read past them, into its padding.
std::size_t EscapeMarkdown(MarkdownState &state,
                           std::span<const unsigned char> bytes,
                           unsigned char *out);
