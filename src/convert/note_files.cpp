#include "convert/note_files.h"

#include "common/file_exists.h"
#include "convert/conversion.h"
#include "platform/failure.h"
#include "platform/file_system.h"

#include <cerrno>
#include <string>

std::string UnnamedNoteDirectory;

NoteSlot NoteStore[NOTE_SLOTS] = {
    {"FOOT1.", "Notes Series 1"}, {"FOOT2.", "Notes Series 2"},
    {"FOOT3.", "Notes Series 3"}, {"BIB1.", "Bibliography #1"},
    {"BIB2.", "Bibliography #2"},
};

namespace {

constexpr int LAST_SUFFIX = 999;

std::string TempName(std::string_view base, int suffix) {
  return std::string(base) + (suffix == 0 ? "000" : std::to_string(suffix));
}

// The first suffix, from the given one on, whose name FileExists calls free.
int FreeSuffix(std::string_view base, int from) {
  for (int suffix = from; suffix <= LAST_SUFFIX; ++suffix)
    if (!FileExists(TempName(base, suffix)))
      return suffix;
  FailFileOperation(EEXIST, "create", std::string(base) + "*");
}

void NameSlot(NoteSlot &slot, int from) {
  slot.suffix = FreeSuffix(slot.baseName, from);
  BindStream(slot.file, TempName(slot.baseName, slot.suffix));
}

// Another run in the same directory may take a name between the search and
// the create: a name that has become a readable file moves the slot on, and
// one that has gone again is tried once more. Anything else that stands
// there (a directory, a link to nowhere, a file that cannot be read) ends
// the run untouched.
void CreateSlotFile(NoteSlot &slot) {
  while (!OpenNewForWriting(slot.file)) {
    if (FileExists(slot.file.name))
      NameSlot(slot, slot.suffix + 1);
    else if (IsNameTaken(slot.file.name))
      FailFileOperation(EEXIST, "create", slot.file.name);
  }
}

void AppendSection(NoteSlot &slot) {
  WriteLineEnd(OutFile);
  WriteText(OutFile, slot.heading);
  WriteLineEnd(OutFile);
  WriteLineEnd(OutFile);
  for (auto text = BufferedText(slot.file); !text.empty();
       text = BufferedText(slot.file)) {
    WriteBytes(OutFile, text);
    Consume(slot.file, text.size());
  }
}

} // namespace

TextStream &SlotFile(NoteSlotName slot) { return NoteStore[slot].file; }

void ResetNoteStore() {
  for (NoteSlot &slot : NoteStore) {
    ResetStream(slot.file);
    slot.suffix = 0;
    slot.entries = 0;
  }
}

void CreateNoteFiles() {
  if (!UnnamedNoteDirectory.empty()) {
    for (NoteSlot &slot : NoteStore)
      OpenUnnamedForWriting(slot.file, UnnamedNoteDirectory);
    return;
  }
  for (NoteSlot &slot : NoteStore)
    NameSlot(slot, 0);
  for (NoteSlot &slot : NoteStore)
    CreateSlotFile(slot);
}

void AppendNoteSections() {
  for (NoteSlot &slot : NoteStore)
    OpenForReading(slot.file);
  for (NoteSlot &slot : NoteStore)
    AppendSection(slot);
}

void CloseNoteFiles() {
  for (NoteSlot &slot : NoteStore)
    CloseStream(slot.file);
}

void RemoveNoteFiles() {
  for (const NoteSlot &slot : NoteStore)
    DeleteStreamFile(slot.file);
}
