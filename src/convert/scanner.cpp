#include "convert/scanner.h"

#include "convert/byte_search.h"
#include "convert/codes.h"
#include "convert/conversion.h"
#include "convert/extractors.h"

#include <algorithm>

namespace {

// Compares a class or second byte with an upper-case ASCII letter, in
// either case; no other byte is folded.
bool IsLetter(unsigned char byte, char upper) {
  return byte == upper || byte == upper + ('a' - 'A');
}

// Copies running text to OutFile up to the next code or the end of the
// document. Answers true when it stopped at a code, whose CODE_OPEN it has
// consumed.
bool CopyRunningText() {
  for (auto text = BufferedText(InFile); !text.empty();
       text = BufferedText(InFile)) {
    std::span<unsigned char> room = WritableRoom(OutFile);
    auto part = text.first(std::min(text.size(), room.size()));
    std::size_t length = CopyUpTo(part, CODE_OPEN, room.data());
    Commit(OutFile, length);
    Consume(InFile, length);
    if (length < part.size()) {
      Consume(InFile, 1);
      return true;
    }
  }
  return false;
}

void ConvertFootnoteClass() {
  if (IsLetter(ReadByte(InFile), 'N'))
    ExtractFootnote();
  else
    SkipCode();
}

void ConvertBibliographyClass() {
  unsigned char kind = ReadByte(InFile);
  if (kind == '5' || kind == '6')
    ExtractBibEntry(kind);
  else
    SkipToClose();
}

void ConvertCode() {
  unsigned char classByte = ReadByte(InFile);
  if (IsLetter(classByte, 'F'))
    ConvertFootnoteClass();
  else if (IsLetter(classByte, 'X'))
    ConvertBibliographyClass();
  else
    SkipCode();
}

} // namespace

void ConvertDocument() {
  ResetSeriesCounters();
  while (!AtEnd(InFile))
    if (CopyRunningText())
      ConvertCode();
}
