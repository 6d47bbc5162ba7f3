// Dropping the rest of a code from InFile, for the scanner and for the
// note texts alike. Neither looks for the end of the document: at the end
// of InFile the code simply ends there, and EndedInsideCode says so.
#pragma once

// Compares a class or second byte with an upper-case ASCII letter, in
// either case; no other byte is folded.
inline bool IsLetter(unsigned char byte, char upper) {
  return byte == upper || byte == upper + ('a' - 'A');
}

// Drops the rest of a code, inner codes one level deep included.
void SkipCode();

// Drops bytes up to and including the next CODE_CLOSE, whatever they are.
void SkipToClose();
