// One conversion of a document into plain text, the same in every mode:
// the files of the run, opened, converted and closed here.
#pragma once

#include "output/text_stream.h"

#include <string>

// The names as the user gave them; the empty name is a standard stream.
extern std::string InName;
extern std::string OutName;

// The document being converted and the plain text being written, bound to
// InName and OutName with whatever the mode set on them.
extern TextStream InFile;
extern TextStream OutFile;

// Set when the physical end of the document came inside a code, which it
// ends there.
extern bool EndedInsideCode;

// What the conversion found of bytes that say a file is probably no
// document, when the settings count them: stray bytes in the running text,
// and bytes after the end mark other than 0x1A, which were not converted.
extern StrayBytes RunningTextStrays;
extern unsigned long long BytesAfterEndMark;

// Puts every piece of a conversion's state back as a new process has it:
// the run's files, the note slots and the output filter's count.
void StartConversionAfresh();

// Opens InFile for reading and OutFile for writing. When the output turns
// out to be the input itself (a name such as /dev/fd/3 reaches the input
// once it is open), closes both and answers false, nothing written. Else
// empties the output and answers true.
bool OpenRunFiles();

// OpenRunFiles's second half, for InFile already open: opens OutFile, or
// answers false when it is the input.
bool OpenRunOutput();

// Converts the open InFile into OutFile: creates the note files, makes the
// pass, appends the note sections, closes every file and removes the note
// files.
void ConvertRunFiles();
