// The five temporary note files that collect footnotes and bibliography
// entries during the pass, in the current directory, and their sections at
// the end of the output.
//
// Slot  base    heading            collects
//  1    FOOT1.  Notes Series 1     footnotes of series 1 (and other bytes)
//  2    FOOT2.  Notes Series 2     footnotes of series 2
//  3    FOOT3.  Notes Series 3     footnotes of series 3
//  4    BIB1.   Bibliography #1    bibliography entries of kind 5
//  5    BIB2.   Bibliography #2    bibliography entries of kind 6
#pragma once

#include "common/text_stream.h"

#include <string>
#include <string_view>

struct NoteSlot {
  std::string_view baseName;
  std::string_view heading;
  int suffix = 0; // the number after the base name; 0 is written "000"
  TextStream file;
};

inline constexpr int NOTE_SLOTS = 5;

extern NoteSlot NoteStore[NOTE_SLOTS];

// The note file of slot 1 to 5.
TextStream &SlotFile(int slot);

// The first free name of a base name: base000, then base1 to base999. A
// name counts as taken only when FileExists says so. Ends the run with
// EEXIST when all thousand are taken.
std::string MakeTempName(std::string_view base);

// Names all five slots, then creates them, each only where no file, link
// or directory stands under its name. A name that another run took since
// it was found free moves the slot on to the next free name; a name that
// exists but cannot be read ends the run with the failed create.
void CreateNoteFiles();

// Appends each slot to OutFile after a line end, its heading and two line
// ends; a slot's section ends at its first END_MARK.
void AppendNoteSections();

// Closes the five note files.
void CloseNoteFiles();

// Deletes the five note files; they are closed.
void RemoveNoteFiles();
