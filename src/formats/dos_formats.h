// The formats of the DOS and Windows 3 years, by kind; each answers the
// format's name for messages, or "" when the start is none of its kind.
#pragma once

#include "formats/format_bytes.h"

#include <string_view>

// Executables, device drivers, object files, program information files.
std::string_view DosProgramFormatOf(const FileStart &start);

// Other word processors' documents, spreadsheets, database tables, help.
std::string_view DosDocumentFormatOf(const FileStart &start);

// Archives and compressed files.
std::string_view DosArchiveFormatOf(const FileStart &start);

// Images, drawings, sound, music, video and fonts.
std::string_view DosMediaFormatOf(const FileStart &start);
