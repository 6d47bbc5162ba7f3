// The Markdown form, as pandoc's markdown reader takes it: references
// [^1], [^1a], [^1b]; each note a definition after the running text, its
// lines after the first indented so that it stays one note; the
// bibliographies under headings, an item for each entry. The document's
// own text is escaped on its way out, so that nothing in it is taken for
// markup.
//
// The writers mark what is markup in the bytes they write: CODE_OPEN, which
// no document's text ever puts into the output, a byte that tells what the
// markup is, the markup, and CODE_OPEN again. The escaper takes the marks
// out and escapes every other byte.
#pragma once

#include "common/output_form.h"

#include <cstddef>
#include <span>

extern const OutputForm MARKDOWN_FORM;

// What the escaper keeps from one piece of an output to the next.
struct MarkdownState {
  enum Where : unsigned char { TEXT, MARK, MARKUP };
  Where where = TEXT;
  unsigned char markup = 0;    // what the markup in hand is
  bool lineStart = true;       // the next text byte starts a line, or a note
  bool indented = false;       // a note's or an item's next lines are indented
  bool afterReference = false; // the last bytes were a reference
  bool afterCr = false;        // the last text byte was a CR: an LF is its
  unsigned char previous = 0;  // the text byte before, for -- and ...
  // The word before, of letters, digits and periods, for an abbreviation
  // such as "p." (its length is WORD_ROOM when it is longer than any).
  unsigned char word[8];
  std::size_t wordLength = 0;
  // The letters and digits since a colon, which another colon would make
  // an emoji's short code (:smile:) for gfm; -1 when there was none.
  int sinceColon = -1;
  // A line's first letters and digits, until the byte after them tells
  // whether they would make a list's marker (1. a) iv.); or, at an item's
  // start, what may be a task's box ([ ] or [x]).
  unsigned char held[16];
  std::size_t heldLength = 0;
  bool itemStart = false; // the next text byte starts a bibliography item
  bool heldBox = false;   // what is held may be a task's box
};

// The most bytes one byte can become: a CR that ends a note's line becomes
// CR LF and the next line's indentation.
inline constexpr std::size_t MAX_ESCAPED_BYTE = 6;

// The state of the escaper on OutFile's writes, started afresh for each
// conversion.
extern MarkdownState OutMarkdownState;

// The room that escaping size bytes needs.
constexpr std::size_t EscapedRoom(std::size_t size) {
  return MAX_ESCAPED_BYTE * size + sizeof MarkdownState::held + 8;
}

// Escapes bytes into out, which holds EscapedRoom(bytes.size()) bytes, and
// answers how many it wrote.
std::size_t EscapeMarkdown(MarkdownState &state,
                           std::span<const unsigned char> bytes,
                           unsigned char *out);

// Writes what the escaper still holds at the end of the output into out
// (EscapedRoom(0) bytes); answers how many bytes it wrote.
std::size_t FinishMarkdown(MarkdownState &state, unsigned char *out);
