// The single pass over the document: running text to OutFile, formatting
// codes dropped, footnote and bibliography codes handed to the extractors.
//
// A code is CODE_OPEN, a class byte, more bytes and CODE_CLOSE. Class F with
// second byte N is a footnote, class X with second byte 5 or 6 a
// bibliography entry (letters in either case); every other code is
// formatting. A document that ends inside a code ends that code there.
#pragma once

// Converts InFile, from its first byte to its end, into OutFile; both stay
// open.
void ConvertDocument();
