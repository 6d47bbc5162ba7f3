#include "convert/extractors.h"

#include "convert/byte_search.h"
#include "convert/codes.h"
#include "convert/conversion.h"
#include "convert/note_files.h"

#include <cstring>
#include <string>

FootnoteCounter SeriesCounter[3];

namespace {

// What the reference of each series ends with, after its number.
constexpr std::string_view REFERENCE_ENDS[3] = {"]", "a]", "b]"};

// The note file of each series.
constexpr NoteSlotName FOOTNOTE_SLOTS[3] = {FOOTNOTES_1, FOOTNOTES_2,
                                            FOOTNOTES_3};

// The counter's number plus one: the last digit that is not a 9 goes up
// and the 9s after it become 0s; with none, a 1 comes first and the
// reference's ending moves one place on. It has room for far more digits
// than any document has footnotes.
void Raise(FootnoteCounter &counter) {
  std::size_t at = counter.digits;
  for (; at > 0 && counter.text[at] == '9'; --at)
    counter.text[at] = '0';
  if (at > 0) {
    ++counter.text[at];
    return;
  }
  std::memmove(counter.text + 2, counter.text + 1, counter.length - 1);
  counter.text[1] = '1';
  ++counter.digits;
  ++counter.length;
}

std::span<const unsigned char> AsBytes(const char *text, std::size_t size) {
  return {reinterpret_cast<const unsigned char *>(text), size};
}

// Series 2 and 3 by their byte; any other byte counts in series 1.
int SeriesIndex(unsigned char seriesByte) {
  if (seriesByte == '2' || seriesByte == '3')
    return seriesByte - '1';
  return 0;
}

} // namespace

void ResetSeriesCounters() {
  for (int series = 0; series < 3; ++series) {
    FootnoteCounter &counter = SeriesCounter[series];
    std::string reference = "[1" + std::string(REFERENCE_ENDS[series]);
    std::memcpy(counter.text, reference.data(), reference.size());
    counter.digits = 1;
    counter.length = reference.size();
  }
}

void ExtractFootnote() {
  // A document that ends right after the N leaves a series-1 note that is
  // only its number.
  bool seriesMissing = AtPhysicalEnd(InFile);
  unsigned char seriesByte = seriesMissing ? '1' : ReadByte(InFile);
  int series = SeriesIndex(seriesByte);
  FootnoteCounter &counter = SeriesCounter[series];
  WriteBufferedBytes(OutFile, AsBytes(counter.text, counter.length));
  ++NoteStore[FOOTNOTE_SLOTS[series]].entries;
  TextStream &noteFile = SlotFile(FOOTNOTE_SLOTS[series]);
  WriteBufferedBytes(noteFile, AsBytes(counter.text + 1, counter.digits));
  if (seriesByte < '1' || seriesByte > '3')
    WriteByte(noteFile, seriesByte);
  CopyNoteText(noteFile);
  WriteLineEnd(noteFile);
  Raise(counter);
}

void ExtractBibEntry(unsigned char kind) {
  NoteSlotName slot = kind == '5' ? BIBLIOGRAPHY_1 : BIBLIOGRAPHY_2;
  ++NoteStore[slot].entries;
  TextStream &noteFile = SlotFile(slot);
  CopyNoteText(noteFile);
  WriteLineEnd(noteFile);
}

void CopyNoteText(TextStream &noteFile) {
  for (auto bytes = BufferedBytes(InFile); !bytes.empty();
       bytes = BufferedBytes(InFile)) {
    std::size_t length = FindEither(bytes, CODE_CLOSE, CODE_OPEN);
    WriteBufferedBytes(noteFile, bytes.first(length));
    Consume(InFile, length);
    if (length == bytes.size())
      continue;
    if (ReadByte(InFile) == CODE_CLOSE)
      return;
    SkipToClose();
  }
  EndedInsideCode = true;
}
