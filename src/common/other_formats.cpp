#include "common/other_formats.h"

#include <cstdint>
#include <cstring>

namespace {

struct Signature {
  std::string_view bytes; // at the file's start
  std::string_view format;
};

// Signatures of four bytes or more, compared whole.
constexpr Signature SIGNATURES[] = {
    {"%PDF-", "PDF document"},
    {"%!PS", "PostScript document"},
    {"PK\x03\x04", "Zip archive"},
    {"PK\x05\x06", "Zip archive"},
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1",
     "OLE2 compound file, as of Word 97-2003"},
    {"{\\rtf", "RTF document"},
    {"\x89PNG\r\n\x1A\n", "PNG image"},
    {"GIF87a", "GIF image"},
    {"GIF89a", "GIF image"},
    {std::string_view("II*\0", 4), "TIFF image"},
    {std::string_view("MM\0*", 4), "TIFF image"},
    {"\xFD"
     "7zXZ",
     "xz archive"},
    {"\x28\xB5\x2F\xFD", "zstd archive"},
    {"7z\xBC\xAF\x27\x1C", "7z archive"},
    {"\x7F"
     "ELF",
     "ELF executable"},
    {std::string_view("\xFF\xFE\0\0", 4), "UTF-32 text"},
    {std::string_view("\0\0\xFE\xFF", 4), "UTF-32 text"},
};

bool StartsWith(std::span<const unsigned char> start, std::string_view bytes) {
  return start.size() >= bytes.size() &&
         std::memcmp(start.data(), bytes.data(), bytes.size()) == 0;
}

std::uint32_t Little32(std::span<const unsigned char> at) {
  return at[0] | at[1] << 8 | at[2] << 16 |
         static_cast<std::uint32_t>(at[3]) << 24;
}

// FF D8 FF and a marker that opens a JPEG's first segment.
bool IsJpeg(std::span<const unsigned char> start) {
  return start.size() >= 4 && start[0] == 0xFF && start[1] == 0xD8 &&
         start[2] == 0xFF && ((start[3] & 0xF0) == 0xE0 || start[3] == 0xDB);
}

// 1F 8B, deflate (8), and flags whose reserved bits are clear.
bool IsGzip(std::span<const unsigned char> start) {
  return start.size() >= 4 && start[0] == 0x1F && start[1] == 0x8B &&
         start[2] == 8 && (start[3] & 0xE0) == 0;
}

// "BZh", a block size 1 to 9, and the first block's own magic number.
bool IsBzip2(std::span<const unsigned char> start) {
  return StartsWith(start, "BZh") && start.size() >= 10 && start[3] >= '1' &&
         start[3] <= '9' && StartsWith(start.subspan(4), "1AY&SY");
}

// "BM", reserved bytes that are zero, and a header of a size that a bitmap
// header has.
bool IsBmp(std::span<const unsigned char> start) {
  if (!StartsWith(start, "BM") || start.size() < 18)
    return false;
  std::uint32_t header = Little32(start.subspan(14));
  return Little32(start.subspan(6)) == 0 &&
         (header == 12 || header == 40 || header == 52 || header == 56 ||
          header == 108 || header == 124);
}

// A byte-order mark and a first character below U+0100 after it: its
// other byte is zero, which running text never holds.
bool IsUtf16(std::span<const unsigned char> start) {
  if (start.size() < 4)
    return false;
  bool little = start[0] == 0xFF && start[1] == 0xFE;
  bool big = start[0] == 0xFE && start[1] == 0xFF;
  return (little && start[2] != 0 && start[3] == 0) ||
         (big && start[2] == 0 && start[3] != 0);
}

} // namespace

std::string_view OtherFormatOf(std::span<const unsigned char> start) {
  for (const Signature &signature : SIGNATURES)
    if (StartsWith(start, signature.bytes))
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
