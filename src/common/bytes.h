// The bytes that give a Verbatile document its structure.
#pragma once

// Opens a code in a document (« in code page 437).
inline constexpr unsigned char CODE_OPEN = 0xAE;

// Closes a code (» in code page 437); outside a code it is plain text.
inline constexpr unsigned char CODE_CLOSE = 0xAF;

// Ends a text: a 0x1A between codes ends the document, even before the
// physical end, and a read past the physical end yields it.
inline constexpr unsigned char END_MARK = 0x1A;
