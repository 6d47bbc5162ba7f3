#include "convert/extractors.h"

#include "convert/byte_search.h"
#include "convert/codes.h"
#include "convert/conversion.h"
#include "convert/note_files.h"

#include <charconv>

std::int64_t SeriesCounter[3];

namespace {

// What the reference of each series ends with, after its number.
constexpr std::string_view REFERENCE_ENDS[3] = {"]", "a]", "b]"};

// The note file of each series.
constexpr NoteSlotName FOOTNOTE_SLOTS[3] = {FOOTNOTES_1, FOOTNOTES_2,
                                            FOOTNOTES_3};

// The number in decimal, in digits.
std::string_view Decimal(std::int64_t number, char (&digits)[24]) {
  auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  return {digits, static_cast<std::size_t>(end - digits)};
}

// Series 2 and 3 by their byte; any other byte counts in series 1.
int SeriesIndex(unsigned char seriesByte) {
  if (seriesByte == '2' || seriesByte == '3')
    return seriesByte - '1';
  return 0;
}

} // namespace

void ResetSeriesCounters() {
  for (std::int64_t &counter : SeriesCounter)
    counter = 1;
}

void ExtractFootnote() {
  // A document that ends right after the N leaves a series-1 note that is
  // only its number.
  bool seriesMissing = AtPhysicalEnd(InFile);
  unsigned char seriesByte = seriesMissing ? '1' : ReadByte(InFile);
  int series = SeriesIndex(seriesByte);
  char digits[24];
  std::string_view number = Decimal(SeriesCounter[series], digits);
  WriteByte(OutFile, '[');
  WriteText(OutFile, number);
  WriteText(OutFile, REFERENCE_ENDS[series]);
  TextStream &noteFile = SlotFile(FOOTNOTE_SLOTS[series]);
  WriteText(noteFile, number);
  if (seriesByte < '1' || seriesByte > '3')
    WriteByte(noteFile, seriesByte);
  CopyNoteText(noteFile);
  WriteLineEnd(noteFile);
  ++SeriesCounter[series];
}

void ExtractBibEntry(unsigned char kind) {
  TextStream &noteFile =
      SlotFile(kind == '5' ? BIBLIOGRAPHY_1 : BIBLIOGRAPHY_2);
  CopyNoteText(noteFile);
  WriteLineEnd(noteFile);
}

void CopyNoteText(TextStream &noteFile) {
  for (auto bytes = BufferedBytes(InFile); !bytes.empty();
       bytes = BufferedBytes(InFile)) {
    std::size_t length = FindEither(bytes, CODE_CLOSE, CODE_OPEN);
    WriteBytes(noteFile, bytes.first(length));
    Consume(InFile, length);
    if (length == bytes.size())
      continue;
    if (ReadByte(InFile) == CODE_CLOSE)
      return;
    SkipToClose();
  }
}
