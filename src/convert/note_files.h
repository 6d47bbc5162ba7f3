// The five temporary note files that collect footnotes and bibliography
// entries during the pass, and their sections at the end of the output.
// They are named files in the current directory, or, where the settings
// say so, unnamed files in a directory of their choosing.
//
// Slot  base    heading (text form)  collects
//  1    FOOT1.  Notes Series 1       footnotes of series 1 (and other bytes)
//  2    FOOT2.  Notes Series 2       footnotes of series 2
//  3    FOOT3.  Notes Series 3       footnotes of series 3
//  4    BIB1.   Bibliography #1      bibliography entries of kind 5
//  5    BIB2.   Bibliography #2      bibliography entries of kind 6
#pragma once

#include "output/text_stream.h"

#include <string>
#include <string_view>

struct NoteSlot {
  explicit NoteSlot(std::string_view base) : baseName(base) {}

  std::string_view baseName;
  int suffix = 0; // the number after the base name; 0 is written "000"
  unsigned long long entries = 0; // notes collected in this conversion
  TextStream file;
};

// The slots in the order of creation, appending and deletion.
enum NoteSlotName {
  FOOTNOTES_1,
  FOOTNOTES_2,
  FOOTNOTES_3,
  BIBLIOGRAPHY_1,
  BIBLIOGRAPHY_2,
  NOTE_SLOTS
};

extern NoteSlot NoteStore[NOTE_SLOTS];

TextStream &SlotFile(NoteSlotName slot);

// Names all five slots, then creates them, each only where no file, link
// or directory stands under its name: the first free name of base000, then
// base1 to base999, where a name counts as taken when FileExists says so.
// A name that another run took since it was found free moves the slot on
// to the next free name; a name that exists but cannot be read ends the run
// with the failed create, and so do a thousand taken names (EEXIST).
// Unnamed note files need no names.
void CreateNoteFiles();

// Puts the slots back as a new process has them, before a conversion.
void ResetNoteStore();

// Appends each slot to OutFile after the form's heading for it (in the
// text form a line end, its heading and two line ends); a slot's section
// ends at its first END_MARK where the form says so. A slot without
// entries has no section where the form has no empty sections. The form's
// closing comes last.
void AppendNoteSections();

// Closes the five note files.
void CloseNoteFiles();

// Deletes the five note files; they are closed.
void RemoveNoteFiles();
