#include "convert/scanner.h"

#include "convert/byte_search.h"
#include "convert/codes.h"
#include "convert/conversion.h"
#include "convert/extractors.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace {

// Where a formatting code that opens at open ends, just past its close,
// when the whole code lies before end; else nullptr, and the code is left
// to ConvertCode. Its bytes are read as ConvertCode reads them: the class
// byte whatever it is, after F the second byte too, and after X with a
// second byte other than 5 or 6 everything up to the next close.
const unsigned char *FormattingCodeEnd(const unsigned char *open,
                                       const unsigned char *end) {
  if (end - open < 3)
    return nullptr;
  unsigned char classByte = open[1], second = open[2];
  if (IsLetter(classByte, 'X')) {
    if (second == '5' || second == '6')
      return nullptr;
    const unsigned char *close =
        open + 3 + FindByte({open + 3, end}, CODE_CLOSE);
    return close == end ? nullptr : close + 1;
  }
  bool footnoteClass = IsLetter(classByte, 'F');
  if (footnoteClass && IsLetter(second, 'N'))
    return nullptr;
  return RestOfCodeEnd(open + 2 + footnoteClass, end);
}

#ifdef VERBASCII_SSE2
// Copies running text a quad at a time, passing over each formatting code
// that lies whole in the quad at hand with no inner code, while a quad of
// text and of room is left. Stops at the END_MARK that ends the text
// (answering true), or at a code left to CopyTextAndCodes; it finds both
// in the pass that copies.
bool CopyQuadsOfText(const unsigned char *&in, const unsigned char *end,
                     unsigned char *&out, unsigned char *outEnd) {
  while (end - in >= static_cast<std::ptrdiff_t>(BYTE_QUAD) &&
         outEnd - out >= static_cast<std::ptrdiff_t>(BYTE_QUAD)) {
    QuadMarks marks =
        CopyQuadMarking(in, out, CODE_OPEN, CODE_CLOSE, END_MARK);
    std::uint64_t stops = marks.opens | marks.ends;
    if (stops == 0) {
      in += BYTE_QUAD;
      out += BYTE_QUAD;
      continue;
    }
    unsigned at = static_cast<unsigned>(std::countr_zero(stops));
    in += at;
    out += at;
    if ((marks.ends >> at & 1) != 0)
      return true;
    if (at + 2 >= BYTE_QUAD || IsLetter(in[1], 'F') || IsLetter(in[1], 'X'))
      return false;
    std::uint64_t rest = ~std::uint64_t{0} << (at + 2); // past the class
    std::uint64_t closes = marks.closes & rest, opens = marks.opens & rest;
    if (closes == 0 ||
        (opens != 0 && std::countr_zero(opens) < std::countr_zero(closes)))
      return false;
    in += static_cast<unsigned>(std::countr_zero(closes)) + 1 - at;
  }
  return false;
}
#endif

// Where the copy of running text stopped.
enum class TextStop {
  BYTES_END, // at the end of the bytes or of the room
  CODE,      // at a code left to ConvertCode, its CODE_OPEN consumed
  END_MARK,  // at the END_MARK that ends the document
};

// Copies the running text from in up to end to out, which ends at outEnd,
// and converts the formatting codes and the notes that lie wholly before
// end; moves in and out on.
TextStop CopyTextAndCodes(const unsigned char *&in, const unsigned char *end,
                          unsigned char *&out, unsigned char *outEnd) {
  while (in != end) {
#ifdef VERBASCII_SSE2
    if (CopyQuadsOfText(in, end, out, outEnd))
      return TextStop::END_MARK;
#endif
    std::size_t most = std::min<std::size_t>(end - in, outEnd - out);
    std::size_t length = CopyUpToEither({in, most}, CODE_OPEN, END_MARK, out);
    in += length;
    out += length;
    if (length == most)
      return TextStop::BYTES_END;
    if (*in == END_MARK)
      return TextStop::END_MARK;
    const unsigned char *after = FormattingCodeEnd(in, end);
    if (after != nullptr) {
      in = after;
      continue;
    }
    std::size_t noteLength =
        static_cast<std::size_t>(outEnd - out) >= REFERENCE_ROOM
            ? ConvertWholeNote(in + 1, end, out)
            : 0;
    if (noteLength == 0) {
      ++in;
      return TextStop::CODE;
    }
    in += 1 + noteLength;
  }
  return TextStop::BYTES_END;
}

// Copies running text to OutFile up to the next code that needs more than
// the buffered bytes, or the end of the document; the codes that lie whole
// in them are converted on the way. Answers true when it stopped at such a
// code, whose CODE_OPEN it has consumed. The bytes go through local
// pointers, committed and consumed once a buffer: stores to OutFile could
// otherwise be InFile's fields, to be read again.
bool CopyRunningText() {
  for (auto bytes = BufferedBytes(InFile); !bytes.empty();
       bytes = BufferedBytes(InFile)) {
    std::span<unsigned char> room = WritableRoom(OutFile);
    const unsigned char *in = bytes.data();
    unsigned char *out = room.data();
    TextStop stop =
        CopyTextAndCodes(in, in + bytes.size(), out, out + room.size());
    Commit(OutFile, static_cast<std::size_t>(out - room.data()));
    Consume(InFile, static_cast<std::size_t>(in - bytes.data()));
    if (stop != TextStop::BYTES_END)
      return stop == TextStop::CODE;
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
  StartExtractors();
  while (!AtEnd(InFile))
    if (CopyRunningText())
      ConvertCode();
}
