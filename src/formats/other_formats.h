// The well-known formats whose files are no Verbatile documents, though
// archives hold them beside documents under the same extensions: those of
// today and those of the DOS years. A format is told only by a full
// signature at the file's start (four bytes or more) or by the format's
// own structure (a header whose fields agree with each other and with the
// file's size), never by a guess from text, since a document may begin
// with any byte.
#pragma once

#include "formats/format_bytes.h"

#include <string_view>

// The format whose signature or structure the file's start carries, as a
// name for messages ("PDF document"), or "" when it carries none.
std::string_view OtherFormatOf(const FileStart &start);
