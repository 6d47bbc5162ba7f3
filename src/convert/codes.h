// Dropping the rest of a code from InFile, for the scanner and for the
// note texts alike. Neither looks for the end of the document: at the end
// of InFile the code simply ends there, and EndedInsideCode says so.
#pragma once

// Drops the rest of a code, inner codes one level deep included.
void SkipCode();

// Drops bytes up to and including the next CODE_CLOSE, whatever they are.
void SkipToClose();
