// The grammar of a code, as the scanner and the note texts read it, once
// for both ways of reading it: the fast way over the bytes in a buffer
// (pointers, answering nullptr where the code goes on past them) and the
// stream's way through InFile. « is CODE_OPEN, » CODE_CLOSE.
//
//   code         «, class byte, [second byte, after F or X], rest of code
//   rest of code { text byte | inner code } »
//   inner code   « { any byte but » } »
//   rest of X    { any byte but » } »       after X with a second byte
//                                           other than 5 or 6
//
// The class byte and the second byte are taken whatever they are, « and »
// too. Neither way looks for the end of the document: at the end of InFile
// the code simply ends there, and EndedInsideCode says so.
#pragma once

#include "output/text_stream.h"

// Compares a class or second byte with an upper-case ASCII letter, in
// either case; no other byte is folded.
inline bool IsLetter(unsigned char byte, char upper) {
  return byte == upper || byte == upper + ('a' - 'A');
}

// The fast way: just past the close of the rest of a code that starts at
// at, when it lies before end; else nullptr.
const unsigned char *RestOfCodeEnd(const unsigned char *at,
                                   const unsigned char *end);

// Reads the rest of a code from InFile, its close consumed; its text
// bytes, inner codes left out, go to keep when there is one (a note's
// text), else nowhere.
void PassRestOfCode(TextStream *keep);

// Drops the rest of a code, inner codes one level deep included.
inline void SkipCode() { PassRestOfCode(nullptr); }

// Drops bytes up to and including the next CODE_CLOSE, whatever they are:
// the rest of X, and an inner code.
void SkipToClose();
