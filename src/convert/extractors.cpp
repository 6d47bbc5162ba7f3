#include "convert/extractors.h"

#include "convert/byte_search.h"
#include "convert/codes.h"
#include "convert/conversion.h"
#include "convert/note_files.h"
#include "convert/settings.h"

#include <algorithm>
#include <cstring>
#include <string>

FootnoteCounter SeriesCounter[3];

namespace {

// The note file of each series.
constexpr NoteSlotName FOOTNOTE_SLOTS[3] = {FOOTNOTES_1, FOOTNOTES_2,
                                            FOOTNOTES_3};

// The form's text with the number's digits wherever it goes. It has room
// for far more digits than any document has footnotes.
void Write(NumberedText &numbered, std::string_view digits) {
  std::string_view form = numbered.form;
  numbered.copies = numbered.length = 0;
  numbered.digits = digits.size();
  for (std::size_t here; (here = form.find(NUMBER_HERE)) != form.npos &&
                         numbered.copies < MOST_NUMBERS;) {
    std::memcpy(numbered.text + numbered.length, form.data(), here);
    numbered.length += here;
    numbered.at[numbered.copies++] = numbered.length;
    std::memcpy(numbered.text + numbered.length, digits.data(), digits.size());
    numbered.length += digits.size();
    form.remove_prefix(here + NUMBER_HERE.size());
  }
  std::memcpy(numbered.text + numbered.length, form.data(), form.size());
  numbered.length += form.size();
}

// The digits plus one: the 9s at their end become 0s and the digit before
// them goes up; false where all were 9s (now all 0s).
inline bool RaiseDigits(char *digits, std::size_t count) {
  for (; count > 0 && digits[count - 1] == '9'; --count)
    digits[count - 1] = '0';
  if (count == 0)
    return false;
  ++digits[count - 1];
  return true;
}

// The number after all 9s: 1 and zeros, one digit longer, the text
// written again.
void Lengthen(NumberedText &numbered) {
  Write(numbered, "1" + std::string(numbered.digits, '0'));
}

// The number plus one in every copy, where the text does not hold it just
// once.
void RaiseCopies(NumberedText &numbered) {
  if (numbered.copies == 0) // a form may give no number
    return;
  char *first = numbered.text + numbered.at[0];
  if (!RaiseDigits(first, numbered.digits))
    return Lengthen(numbered);
  for (std::size_t copy = 1; copy < numbered.copies; ++copy)
    std::memcpy(numbered.text + numbered.at[copy], first, numbered.digits);
}

// The number plus one, held once in the text, as both forms hold it.
inline void Raise(NumberedText &numbered) {
  if (numbered.copies != 1)
    RaiseCopies(numbered);
  else if (!RaiseDigits(numbered.text + numbered.at[0], numbered.digits))
    Lengthen(numbered);
}

void Raise(FootnoteCounter &counter) {
  Raise(counter.reference);
  Raise(counter.entry);
}

// The form's text with the number 1.
NumberedText NumberOne(std::string_view form) {
  NumberedText numbered;
  numbered.form = form;
  Write(numbered, "1");
  return numbered;
}

// A short text of the form, where copies of a fixed size may read past it.
struct PaddedText {
  char text[REFERENCE_ROOM] = {};
  std::size_t length = 0;
};

PaddedText FootnoteEnd, EntryOpen, EntryEnd;

PaddedText Padded(std::string_view text) {
  PaddedText padded;
  std::memcpy(padded.text, text.data(), text.size());
  padded.length = text.size();
  return padded;
}

std::span<const unsigned char> AsBytes(const NumberedText &numbered) {
  return {reinterpret_cast<const unsigned char *>(numbered.text),
          numbered.length};
}

// A byte that names a series, 1 to 3: one compare, no branch.
bool IsSeriesByte(unsigned char byte) {
  return static_cast<unsigned char>(byte - '1') < 3;
}

// Series 2 and 3 by their byte; any other byte counts in series 1.
int SeriesIndex(unsigned char seriesByte) {
  return IsSeriesByte(seriesByte) ? seriesByte - '1' : 0;
}

// Room kept in a note file's buffer besides an entry's text: its start
// and its end, each copied at a fixed size.
constexpr std::size_t ENTRY_ROOM = 2 * REFERENCE_ROOM;

// Copies a note's text from text to its close, which must come before end
// with no inner code, into the file's buffer between prefix and suffix,
// each with REFERENCE_ROOM bytes readable. Answers the text's length, or
// npos, having changed nothing.
std::size_t PutWholeEntry(TextStream &noteFile, const unsigned char *text,
                          const unsigned char *end, const char *prefix,
                          std::size_t prefixLength, const PaddedText &suffix) {
  std::size_t room = STREAM_BUFFER_SIZE - noteFile.fill;
  if (room < ENTRY_ROOM + prefixLength)
    return std::string::npos;
  std::size_t most =
      std::min<std::size_t>(end - text, room - ENTRY_ROOM - prefixLength);
  unsigned char *entry = noteFile.buffer + noteFile.fill;
  std::memcpy(entry, prefix, REFERENCE_ROOM);
  entry += prefixLength;
  std::size_t length =
      CopyUpToEither({text, most}, CODE_CLOSE, CODE_OPEN, entry);
  if (length == most || text[length] != CODE_CLOSE)
    return std::string::npos;
  std::memcpy(entry + length, suffix.text, REFERENCE_ROOM);
  noteFile.fill += prefixLength + length + suffix.length;
  return length;
}

std::size_t ConvertWholeFootnote(const unsigned char *code,
                                 const unsigned char *end,
                                 unsigned char *&out) {
  if (end - code < 3 || !IsLetter(code[1], 'N'))
    return 0;
  unsigned char seriesByte = code[2];
  bool inText = !IsSeriesByte(seriesByte); // then it begins the text
  if (inText && (seriesByte == CODE_OPEN || seriesByte == CODE_CLOSE))
    return 0;
  int series = SeriesIndex(seriesByte);
  FootnoteCounter &counter = SeriesCounter[series];
  if (counter.reference.length > REFERENCE_ROOM ||
      counter.entry.length > REFERENCE_ROOM) // more notes than a file holds
    return 0;
  NoteSlotName slot = FOOTNOTE_SLOTS[series];
  const unsigned char *text = code + 3 - inText;
  std::size_t length =
      PutWholeEntry(SlotFile(slot), text, end, counter.entry.text,
                    counter.entry.length, FootnoteEnd);
  if (length == std::string::npos)
    return 0;
  ++NoteStore[slot].entries;
  std::memcpy(out, counter.reference.text, REFERENCE_ROOM);
  out += counter.reference.length;
  Raise(counter);
  return static_cast<std::size_t>(text + length + 1 - code);
}

std::size_t ConvertWholeBibEntry(const unsigned char *code,
                                 const unsigned char *end) {
  if (end - code < 2 || (code[1] != '5' && code[1] != '6'))
    return 0;
  NoteSlotName slot = code[1] == '5' ? BIBLIOGRAPHY_1 : BIBLIOGRAPHY_2;
  std::size_t length =
      PutWholeEntry(SlotFile(slot), code + 2, end, EntryOpen.text,
                    EntryOpen.length, EntryEnd);
  if (length == std::string::npos)
    return 0;
  ++NoteStore[slot].entries;
  return length + 3;
}

} // namespace

std::size_t ConvertWholeNote(const unsigned char *code,
                             const unsigned char *end, unsigned char *&out) {
  if (code == end)
    return 0;
  if (IsLetter(code[0], 'F'))
    return ConvertWholeFootnote(code, end, out);
  if (IsLetter(code[0], 'X'))
    return ConvertWholeBibEntry(code, end);
  return 0;
}

void StartExtractors() {
  const OutputForm &form = *Settings.form;
  for (int series = 0; series < 3; ++series) {
    SeriesCounter[series].reference = NumberOne(form.reference[series]);
    SeriesCounter[series].entry = NumberOne(form.footnote[series]);
  }
  FootnoteEnd = Padded(form.footnoteEnd);
  EntryOpen = Padded(form.entryOpen);
  EntryEnd = Padded(form.entryEnd);
}

void ExtractFootnote() {
  // A document that ends right after the N leaves a series-1 note that is
  // only its number.
  bool seriesMissing = AtPhysicalEnd(InFile);
  unsigned char seriesByte = seriesMissing ? '1' : ReadByte(InFile);
  int series = SeriesIndex(seriesByte);
  FootnoteCounter &counter = SeriesCounter[series];
  WriteBufferedBytes(OutFile, AsBytes(counter.reference));
  ++NoteStore[FOOTNOTE_SLOTS[series]].entries;
  TextStream &noteFile = SlotFile(FOOTNOTE_SLOTS[series]);
  WriteBufferedBytes(noteFile, AsBytes(counter.entry));
  if (seriesByte == CODE_OPEN)
    WriteText(noteFile, Settings.form->codeOpenText);
  else if (!IsSeriesByte(seriesByte))
    WriteByte(noteFile, seriesByte);
  PassRestOfCode(&noteFile);
  WriteText(noteFile, Settings.form->footnoteEnd);
  Raise(counter);
}

void ExtractBibEntry(unsigned char kind) {
  NoteSlotName slot = kind == '5' ? BIBLIOGRAPHY_1 : BIBLIOGRAPHY_2;
  ++NoteStore[slot].entries;
  TextStream &noteFile = SlotFile(slot);
  WriteText(noteFile, Settings.form->entryOpen);
  PassRestOfCode(&noteFile);
  WriteText(noteFile, Settings.form->entryEnd);
}
