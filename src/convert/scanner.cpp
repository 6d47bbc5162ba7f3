#include "convert/scanner.h"

#include "convert/byte_search.h"
#include "convert/codes.h"
#include "convert/conversion.h"
#include "convert/extractors.h"
#include "convert/wide_pass.h"

#include <algorithm>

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

// The codes scanned since the pass was last chosen: simple ones (dropped
// by the wide pass, or formatting codes that the byte-wise path converted)
// and the others (notes, and the codes the wide pass stops at).
struct CodeCounts {
  std::size_t simple = 0;
  std::size_t other = 0;
};

// The pass is chosen again once this many codes have been scanned.
constexpr std::size_t CODES_PER_CHOICE = 256;

CodeCounts Counts;
bool WideChosen = true;

// The wide pass where it runs while the last codes were mostly simple; the
// byte-wise path for runs of notes, where the wide pass would stop at each.
// Either gives the same output.
bool ChooseWidePass() {
  if (Counts.simple + Counts.other >= CODES_PER_CHOICE) {
    WideChosen = Counts.simple >= Counts.other;
    Counts = {};
  }
  return WidePassOn && WideChosen;
}

// Copies the running text from in up to end to out, which ends at outEnd,
// and converts the formatting codes and the notes that lie wholly before
// end; moves in and out on and counts the codes in counts. Answers true
// when it stopped at another code, just past its CODE_OPEN.
bool CopyTextAndCodes(const unsigned char *&in, const unsigned char *end,
                      unsigned char *&out, unsigned char *outEnd, bool wide,
                      CodeCounts &counts) {
  while (in != end) {
    std::size_t most = std::min<std::size_t>(end - in, outEnd - out);
    if (wide) {
      const unsigned char *from = in;
      counts.simple += PassSimpleCodes(in, in + most, out);
      most -= static_cast<std::size_t>(in - from);
    }
    std::size_t length = CopyUpTo({in, most}, CODE_OPEN, out);
    in += length;
    out += length;
    if (length == most)
      return false;
    const unsigned char *after = FormattingCodeEnd(in, end);
    if (after != nullptr) {
      in = after;
      ++(wide ? counts.other : counts.simple);
      continue;
    }
    ++counts.other;
    std::size_t noteLength =
        static_cast<std::size_t>(outEnd - out) >= REFERENCE_ROOM
            ? ConvertWholeNote(in + 1, end, out)
            : 0;
    if (noteLength == 0) {
      ++in;
      return true;
    }
    in += 1 + noteLength;
  }
  return false;
}

// Copies running text to OutFile up to the next code that needs more than
// the buffered bytes, or the end of the document; the codes that lie whole
// in them are converted on the way. Answers true when it stopped at such a
// code, whose CODE_OPEN it has consumed. The bytes go through local
// pointers, committed and consumed once a buffer: stores to OutFile could
// otherwise be InFile's fields, to be read again.
bool CopyRunningText() {
  for (auto text = BufferedText(InFile); !text.empty();
       text = BufferedText(InFile)) {
    std::span<unsigned char> room = WritableRoom(OutFile);
    const unsigned char *in = text.data();
    unsigned char *out = room.data();
    bool wide = ChooseWidePass();
    CodeCounts counts;
    bool atCode = CopyTextAndCodes(in, in + text.size(), out, out + room.size(),
                                   wide, counts);
    Counts.simple += counts.simple;
    Counts.other += counts.other;
    Commit(OutFile, static_cast<std::size_t>(out - room.data()));
    Consume(InFile, static_cast<std::size_t>(in - text.data()));
    if (atCode)
      return true;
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
  Counts = {};
  WideChosen = true;
  while (!AtEnd(InFile))
    if (CopyRunningText())
      ConvertCode();
}
