#include "formats/text_formats.h"

#include <algorithm>

namespace {

bool IsDigit(unsigned byte) { return byte >= '0' && byte <= '9'; }

bool IsLetter(unsigned byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

bool IsWhiteSpace(unsigned byte) {
  return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

// Where the line that goes on at at ends, after its CR, LF or CR LF,
// within most bytes; 0 when it does not end there.
std::size_t NextLine(const FileStart &start, std::size_t at, std::size_t most) {
  for (std::size_t end = at; end < at + most && Holds(start, end, 1); ++end)
    if (Byte(start, end) == '\r' || Byte(start, end) == '\n')
      return end + 1 +
             (Byte(start, end) == '\r' && Byte(start, end + 1) == '\n');
  return 0;
}

// Past the digits at at; at itself when there are none.
std::size_t AfterDigits(const FileStart &start, std::size_t at) {
  while (IsDigit(Byte(start, at)))
    ++at;
  return at;
}

std::size_t AfterWhiteSpace(const FileStart &start, std::size_t at) {
  while (Holds(start, at, 1) && IsWhiteSpace(Byte(start, at)))
    ++at;
  return at;
}

// True when the file's end, read, holds the text.
bool EndHolds(const FileStart &start, std::string_view text) {
  return std::search(start.end.begin(), start.end.end(), text.begin(),
                     text.end()) != start.end.end();
}

// "%PDF-" and a version, comment lines (the marker of binary content), and
// the header of the first object, "1 0 obj"; at the end the offset of the
// cross-reference ("startxref") and "%%EOF".
bool IsPdf(const FileStart &start) {
  if (!HasAt(start, 0, "%PDF-") || !IsDigit(Byte(start, 5)) ||
      Byte(start, 6) != '.' || !IsDigit(Byte(start, 7)))
    return false;
  std::size_t at = NextLine(start, 8, 64);
  while (at != 0 && Byte(start, at) == '%')
    at = NextLine(start, at, 256);
  if (at == 0)
    return false;
  at = AfterWhiteSpace(start, at);
  std::size_t number = AfterDigits(start, at);
  std::size_t generation = AfterDigits(start, AfterWhiteSpace(start, number));
  if (number == at || !IsWhiteSpace(Byte(start, number)) ||
      generation == AfterWhiteSpace(start, number) ||
      !HasAt(start, AfterWhiteSpace(start, generation), "obj"))
    return false;
  return start.end.empty() ||
         (EndHolds(start, "startxref") && EndHolds(start, "%%EOF"));
}

// "%!PS" and the rest of its line, then a comment of the document
// structuring conventions: "%%" and a keyword, "%%Creator:", "%%Title:",
// "%%BoundingBox:" or "%%EndComments".
bool IsPostScript(const FileStart &start) {
  if (!HasAt(start, 0, "%!PS"))
    return false;
  std::size_t at = NextLine(start, 4, 256);
  if (at == 0 || !HasAt(start, at, "%%"))
    return false;
  std::size_t keyword = at + 2, end = keyword;
  while (IsLetter(Byte(start, end)))
    ++end;
  unsigned after = Byte(start, end);
  return end - keyword >= 3 && (after == ':' || after == '\r' || after == '\n');
}

// "{\rtf" and a version, a control word or group after it, and as far as
// the start goes, bytes of 7 bits only (RTF escapes the others) in groups
// that never close more than they opened.
bool IsRtf(const FileStart &start) {
  if (!HasAt(start, 0, "{\\rtf"))
    return false;
  std::size_t at = AfterWhiteSpace(start, AfterDigits(start, 5));
  if (!(Byte(start, at) == '\\' && IsLetter(Byte(start, at + 1))) &&
      Byte(start, at) != '{')
    return false;
  long depth = 1;
  for (std::size_t i = 1; i < start.bytes.size(); ++i) {
    unsigned byte = start.bytes[i];
    if (byte >= 0x80)
      return false;
    if (byte == '\\')
      ++i; // \{, \} and \\ are text
    else if (byte == '{')
      ++depth;
    else if (byte == '}' && --depth < 0)
      return false;
  }
  return true;
}

// "GIF87a" or "GIF89a", a logical screen of some width and height, its
// colour table if it has one, then an image, an extension or the trailer;
// at the end the trailer, 0x3B, with only NULs or END_MARKs after it.
bool IsGif(const FileStart &start) {
  if (!HasAt(start, 0, "GIF87a") && !HasAt(start, 0, "GIF89a"))
    return false;
  unsigned screen = Byte(start, 10);
  std::size_t at = 13 + ((screen & 0x80) != 0 ? 3u << ((screen & 7) + 1) : 0);
  unsigned block = Byte(start, at);
  if (Le16(start, 6) == 0 || Le16(start, 8) == 0 || !Holds(start, at, 1) ||
      (block != 0x2C && block != 0x21 && block != 0x3B))
    return false;
  auto last = std::find_if(
      start.end.rbegin(), start.end.rend(),
      [](unsigned char byte) { return byte != 0 && byte != 0x1A; });
  return start.end.empty() || (last != start.end.rend() && *last == 0x3B);
}

} // namespace

bool ProofLiesAtTheEnd(const FileStart &start) {
  return HasAt(start, 0, "%PDF-") || HasAt(start, 0, "GIF8");
}

std::string_view TextSignatureFormatOf(const FileStart &start) {
  if (IsPdf(start))
    return "PDF document";
  if (IsPostScript(start))
    return "PostScript document";
  if (IsRtf(start))
    return "RTF document";
  if (IsGif(start))
    return "GIF image";
  return "";
}
