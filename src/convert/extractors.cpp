#include "convert/extractors.h"

#include "convert/byte_search.h"
#include "convert/codes.h"
#include "convert/conversion.h"
#include "convert/note_files.h"

#include <algorithm>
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

// A byte that names a series, 1 to 3: one compare, no branch.
bool IsSeriesByte(unsigned char byte) {
  return static_cast<unsigned char>(byte - '1') < 3;
}

// Series 2 and 3 by their byte; any other byte counts in series 1.
int SeriesIndex(unsigned char seriesByte) {
  return IsSeriesByte(seriesByte) ? seriesByte - '1' : 0;
}

// Room kept in a note file's buffer besides an entry's text: its number,
// copied at a fixed size, and its line end.
constexpr std::size_t ENTRY_ROOM = REFERENCE_ROOM + 2;

// Copies a note's text from text to its close, which must come before end
// with no inner code, into the file's buffer after prefix, then a line
// end. Answers the text's length, or npos, having changed nothing.
std::size_t PutWholeEntry(TextStream &noteFile, const unsigned char *text,
                          const unsigned char *end,
                          std::span<const unsigned char> prefix) {
  std::size_t room = STREAM_BUFFER_SIZE - noteFile.fill;
  if (room < ENTRY_ROOM + prefix.size())
    return std::string::npos;
  std::size_t most =
      std::min<std::size_t>(end - text, room - ENTRY_ROOM - prefix.size());
  unsigned char *entry = noteFile.buffer + noteFile.fill;
  if (!prefix.empty())
    std::memcpy(entry, prefix.data(), REFERENCE_ROOM);
  entry += prefix.size();
  std::size_t length =
      CopyUpToEither({text, most}, CODE_CLOSE, CODE_OPEN, entry);
  if (length == most || text[length] != CODE_CLOSE)
    return std::string::npos;
  std::memcpy(entry + length, "\r\n", 2);
  noteFile.fill += prefix.size() + length + 2;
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
  if (counter.length > REFERENCE_ROOM) // more notes than a file can hold
    return 0;
  NoteSlotName slot = FOOTNOTE_SLOTS[series];
  const unsigned char *text = code + 3 - inText;
  std::size_t length = PutWholeEntry(SlotFile(slot), text, end,
                                     AsBytes(counter.text + 1, counter.digits));
  if (length == std::string::npos)
    return 0;
  ++NoteStore[slot].entries;
  std::memcpy(out, counter.text, REFERENCE_ROOM);
  out += counter.length;
  Raise(counter);
  return static_cast<std::size_t>(text + length + 1 - code);
}

std::size_t ConvertWholeBibEntry(const unsigned char *code,
                                 const unsigned char *end) {
  if (end - code < 2 || (code[1] != '5' && code[1] != '6'))
    return 0;
  NoteSlotName slot = code[1] == '5' ? BIBLIOGRAPHY_1 : BIBLIOGRAPHY_2;
  std::size_t length = PutWholeEntry(SlotFile(slot), code + 2, end, {});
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
  if (!IsSeriesByte(seriesByte))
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
