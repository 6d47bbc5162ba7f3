#include "formats/other_formats.h"

#include "formats/dos_formats.h"
#include "formats/text_formats.h"

namespace {

struct Signature {
  std::string_view bytes; // at the file's start
  std::string_view format;
};

using std::string_view_literals::operator""sv;

// Signatures of four bytes or more, compared whole; none of them is text
// that a sentence could begin with (those are in text_formats).
constexpr Signature SIGNATURES[] = {
    {"PK\x03\x04", "Zip archive"},
    {"PK\x05\x06", "Zip archive"},
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1",
     "OLE2 compound file, as of Word 97-2003"},
    {"\x89PNG\r\n\x1A\n", "PNG image"},
    {"II*\0"sv, "TIFF image"},
    {"MM\0*"sv, "TIFF image"},
    {"\xFD"
     "7zXZ",
     "xz archive"},
    {"\x28\xB5\x2F\xFD", "zstd archive"},
    {"7z\xBC\xAF\x27\x1C", "7z archive"},
    {"\x7F"
     "ELF",
     "ELF executable"},
    {"\xFF\xFE\0\0"sv, "UTF-32 text"},
    {"\0\0\xFE\xFF"sv, "UTF-32 text"},
    {"Rar!\x1A\x07\0"sv, "RAR archive"},
    {"Rar!\x1A\x07\x01\0"sv, "RAR archive"},
    {"SZDD\x88\xF0\x27\x33", "MS-DOS COMPRESS archive"},
    {"KWAJ\x88\xF0\x27\xD1", "MS-DOS COMPRESS archive"},
    {"SZ \x88\xF0\x27\x33\xD1", "MS-DOS COMPRESS archive"},
    {"MThd\0\0\0\x06"sv, "MIDI music"},
};

// FF D8 FF and a marker that opens a JPEG's first segment.
bool IsJpeg(const FileStart &start) {
  unsigned marker = Byte(start, 3);
  return HasAt(start, 0, "\xFF\xD8\xFF") && Holds(start, 0, 4) &&
         ((marker & 0xF0) == 0xE0 || marker == 0xDB);
}

// 1F 8B, deflate (8), and flags whose reserved bits are clear.
bool IsGzip(const FileStart &start) {
  return HasAt(start, 0, "\x1F\x8B\x08") && Holds(start, 0, 4) &&
         (Byte(start, 3) & 0xE0) == 0;
}

// "BZh", a block size 1 to 9, and the first block's own magic number.
bool IsBzip2(const FileStart &start) {
  return HasAt(start, 0, "BZh") && Byte(start, 3) >= '1' &&
         Byte(start, 3) <= '9' && HasAt(start, 4, "1AY&SY");
}

// "BM", reserved bytes that are zero, and a header of a size that a bitmap
// header has.
bool IsBmp(const FileStart &start) {
  std::uint32_t header = Le32(start, 14);
  return HasAt(start, 0, "BM") && Holds(start, 0, 18) && Le32(start, 6) == 0 &&
         (header == 12 || header == 40 || header == 52 || header == 56 ||
          header == 108 || header == 124);
}

// A byte-order mark and a first character below U+0100 after it: its
// other byte is zero, which running text never holds.
bool IsUtf16(const FileStart &start) {
  if (!Holds(start, 0, 4))
    return false;
  bool little = HasAt(start, 0, "\xFF\xFE");
  bool big = HasAt(start, 0, "\xFE\xFF");
  return (little && Byte(start, 2) != 0 && Byte(start, 3) == 0) ||
         (big && Byte(start, 2) == 0 && Byte(start, 3) != 0);
}

std::string_view ModernFormatOf(const FileStart &start) {
  for (const Signature &signature : SIGNATURES)
    if (HasAt(start, 0, signature.bytes))
      return signature.format;
  if (IsJpeg(start))
    return "JPEG image";
  if (IsGzip(start))
    return "gzip archive";
  if (IsBzip2(start))
    return "bzip2 archive";
  if (IsBmp(start))
    return "BMP image";
  if (IsUtf16(start))
    return "UTF-16 text";
  return "";
}

} // namespace

std::string_view OtherFormatOf(const FileStart &start) {
  for (auto format :
       {ModernFormatOf, TextSignatureFormatOf, DosProgramFormatOf,
        DosDocumentFormatOf, DosArchiveFormatOf, DosMediaFormatOf})
    if (std::string_view name = format(start); !name.empty())
      return name;
  return "";
}
