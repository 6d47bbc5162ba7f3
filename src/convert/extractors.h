// Footnote and bibliography codes, read from InFile right after the bytes
// that identified them, up to and including their CODE_CLOSE.
//
// A footnote becomes a reference in OutFile ([n], [na] or [nb] for series
// 1, 2 and 3 in the text form) and an entry (its number, the note text and
// a line end) in its series' note file; a series byte other than 1, 2 or 3
// counts in series 1 and starts the note text. A bibliography entry of
// kind 5 or 6 goes, as its text and a line end, to the first or second
// bibliography file and leaves nothing in OutFile. The settings' form says
// what surrounds the number and the texts. Inner codes are removed from
// the text; every other byte is kept.
#pragma once

#include "output/output_form.h"
#include "output/text_stream.h"

#include <cstddef>
#include <string_view>

// A form's text with a decimal number in it wherever the form puts it
// (NUMBER_HERE), raised in place: the digits of each copy from text[at[i]]
// on. The text has room past its end for copies of a fixed size.
struct NumberedText {
  char text[4 * STREAM_PADDING];
  std::string_view form;  // the text as the form gives it
  std::size_t at[MOST_NUMBERS] = {};
  std::size_t copies = 0; // of the number
  std::size_t digits = 0; // of the number
  std::size_t length = 0; // of the whole text
};

// The next number of a footnote series, as the two texts it gives in the
// output's form: the reference, and the start of the note's entry.
struct FootnoteCounter {
  NumberedText reference, entry;
};

// Footnote series 1, 2 and 3.
extern FootnoteCounter SeriesCounter[3];

// Starts all three series at 1, in the texts of the settings' form.
void StartExtractors();

// Converts a footnote code; InFile is just after its N.
void ExtractFootnote();

// Moves a bibliography entry; InFile is just after its kind byte.
void ExtractBibEntry(unsigned char kind);

// The room a footnote's reference may take at out in ConvertWholeNote:
// more than the longest reference any document can have, and its copy.
inline constexpr std::size_t REFERENCE_ROOM = 32;

// Converts a footnote or bibliography code whose class byte is at code,
// as ExtractFootnote and ExtractBibEntry would, when the whole code lies
// before end with no inner code and its note file has room for its entry:
// the reference goes to out, which has REFERENCE_ROOM and a stream's
// padding, and moves on. Answers how many bytes the code took, its close
// included, or 0, having written nothing, for any other code.
std::size_t ConvertWholeNote(const unsigned char *code,
                             const unsigned char *end, unsigned char *&out);
