#include "convert/note_files.h"

#include "common/file_exists.h"
#include "convert/conversion.h"
#include "convert/settings.h"
#include "platform/failure.h"
#include "platform/file_system.h"

#include <cerrno>
#include <string>

NoteSlot NoteStore[NOTE_SLOTS] = {
    NoteSlot("FOOT1."), NoteSlot("FOOT2."), NoteSlot("FOOT3."),
    NoteSlot("BIB1."),  NoteSlot("BIB2."),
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

// The section's bytes in the slot's buffer from the read position on: up
// to its first END_MARK where the form says so.
std::span<const unsigned char> SectionBytes(TextStream &file) {
  return Settings.form->endMarkEndsNotes ? BufferedText(file)
                                         : BufferedBytes(file);
}

void AppendSection(NoteSlot &slot, std::string_view heading) {
  if (slot.entries == 0 && !Settings.form->emptySections)
    return;
  WriteText(OutFile, heading);
  for (auto bytes = SectionBytes(slot.file); !bytes.empty();
       bytes = SectionBytes(slot.file)) {
    WriteBytes(OutFile, bytes);
    Consume(slot.file, bytes.size());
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
  for (NoteSlot &slot : NoteStore)
    slot.file.writesBehind = Settings.writesBehind;
  if (!Settings.noteDirectory.empty()) {
    for (NoteSlot &slot : NoteStore)
      OpenUnnamedForWriting(slot.file, Settings.noteDirectory);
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
  for (int slot = 0; slot < NOTE_SLOTS; ++slot)
    AppendSection(NoteStore[slot], Settings.form->headings[slot]);
  WriteText(OutFile, Settings.form->closing);
}

void CloseNoteFiles() {
  for (NoteSlot &slot : NoteStore)
    CloseStream(slot.file);
}

void RemoveNoteFiles() {
  for (const NoteSlot &slot : NoteStore)
    DeleteStreamFile(slot.file);
}
