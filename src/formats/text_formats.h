// The formats whose signature is printable text that a sentence could
// begin with: PDF ("%PDF-"), PostScript ("%!PS"), RTF ("{\rtf") and GIF
// ("GIF87a", "GIF89a"). A document may begin so, so each is told by its
// structure after the signature too, and PDF and GIF also by the file's
// end where it can be read.
#pragma once

#include "formats/format_bytes.h"

#include <cstddef>
#include <string_view>

// How many of the file's last bytes the end's proof is looked for in.
inline constexpr std::size_t FILE_END_BLOCK = 1024;

// True when the start's format is proved by the file's end too: then the
// caller reads its last FILE_END_BLOCK bytes into start.end, if it can.
bool ProofLiesAtTheEnd(const FileStart &start);

// The format's name for messages, or "" when the start is none of them.
std::string_view TextSignatureFormatOf(const FileStart &start);
