// The well-known formats whose files are no Verbatile documents, though
// archives hold them beside documents under the same extensions. A format
// is told only by a full signature at the file's start: four bytes or
// more, or the format's own structure, never a guess from text, since a
// document may begin with any byte.
#pragma once

#include <span>
#include <string_view>

// The format whose signature the file's first bytes carry, as a name for
// messages ("PDF document"), or "" when they carry none.
std::string_view OtherFormatOf(std::span<const unsigned char> start);
