#include "formats/dos_formats.h"

namespace {

// A date as DOS stores it: the day in bits 0-4, the month in bits 5-8.
bool IsDosDate(unsigned date) {
  unsigned day = date & 0x1F, month = date >> 5 & 0x0F;
  return day >= 1 && month >= 1 && month <= 12;
}

// ARC and PAK: 1A, a method, the first member's name (13 bytes, NUL
// ended), a date, and its stored bytes within the file.
std::string_view ArcFormat(const FileStart &start) {
  unsigned method = Byte(start, 1);
  unsigned long long header = method == 1 ? 25 : 29;
  if (Byte(start, 0) != 0x1A || method < 1 || method > 11 ||
      !Holds(start, 0, header) || !HasNameAt(start, 2, 13) ||
      !IsDosDate(Le16(start, 19)) || !Reaches(start, header + Le32(start, 15)))
    return "";
  return "ARC archive";
}

constexpr std::string_view LHA_METHODS[] = {
    "-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-", "-lh5-", "-lh6-",
    "-lh7-", "-lhd-", "-lzs-", "-lz4-", "-lz5-", "-pm0-", "-pm2-"};

// LHA and LHarc: the first member's method, a header level, and for the
// levels 0 and 1 the header's checksum.
std::string_view LhaFormat(const FileStart &start) {
  bool method = false;
  for (std::string_view name : LHA_METHODS)
    method |= HasAt(start, 2, name);
  unsigned level = Byte(start, 20), header = Byte(start, 0);
  if (!method || level > 3)
    return "";
  if (level >= 2)
    return Le16(start, 0) >= 26 ? "LHA archive" : "";
  unsigned sum = 0;
  for (std::size_t at = 2; at < 2ull + header; ++at)
    sum += Byte(start, at);
  if (header < 22 || !Holds(start, 0, 2ull + header) ||
      (sum & 0xFF) != Byte(start, 1))
    return "";
  return "LHA archive";
}

// ARJ: 60 EA, a main header of a size that holds its fixed part, a host
// system ARJ knows, the type of a main header, and the archive's name and
// comment, each NUL ended, inside it.
std::string_view ArjFormat(const FileStart &start) {
  unsigned header = Le16(start, 2), fixed = Byte(start, 4);
  if (!HasAt(start, 0, "\x60\xEA") || header > 2600 || fixed < 30 ||
      fixed > header || Byte(start, 7) > 11 || Byte(start, 10) != 2 ||
      !Holds(start, 0, 4ull + header))
    return "";
  std::size_t at = 4 + fixed, end = 4 + header;
  for (int strings = 0; strings < 2; ++strings, ++at)
    while (at < end && Byte(start, at) != 0)
      ++at;
  return at <= end ? "ARJ archive" : "";
}

// Zoo: its text, "ZOO ", and its magic number at offset 20.
std::string_view ZooFormat(const FileStart &start) {
  return HasAt(start, 0, "ZOO ") && Le32(start, 20) == 0xFDC4A7DC
             ? "Zoo archive"
             : "";
}

// A Microsoft cabinet: "MSCF", its reserved fields zero, its size that of
// the file, its first member inside it, and version 1.3.
std::string_view CabinetFormat(const FileStart &start) {
  std::uint32_t size = Le32(start, 8);
  if (!HasAt(start, 0, "MSCF") || Le32(start, 4) != 0 || Le32(start, 12) != 0 ||
      size < 36 || Le32(start, 16) >= size || !MayBeOfSize(start, size) ||
      Byte(start, 24) != 3 || Byte(start, 25) != 1)
    return "";
  return "Cabinet archive";
}

// compress (.Z): 1F 9D, the flags of block mode and 12 to 16 bits, as
// every compress since 3.0 writes them, and a first code that is a byte.
std::string_view CompressFormat(const FileStart &start) {
  unsigned flags = Byte(start, 2);
  if (!HasAt(start, 0, "\x1F\x9D") || !Holds(start, 0, 5) || flags < 0x8C ||
      flags > 0x90 || (Byte(start, 4) & 1) != 0)
    return "";
  return "compress archive";
}

// RAR before 1.5: "RE~^", and a main header of seven bytes or more.
std::string_view OldRarFormat(const FileStart &start) {
  unsigned header = Le16(start, 4);
  return HasAt(start, 0, "RE~^") && header >= 7 && header < 256 &&
                 Holds(start, 0, header)
             ? "RAR archive"
             : "";
}

// Squeezed (76 FF) and crunched (76 FE) files of CP/M and DOS: a checksum,
// then the original name, NUL ended.
std::string_view SqueezeFormat(const FileStart &start) {
  bool squeezed = HasAt(start, 0, "\x76\xFF");
  bool crunched = HasAt(start, 0, "\x76\xFE");
  std::size_t name = squeezed ? 4 : 2;
  if (!(squeezed || crunched) || !HasNameAt(start, name, 80))
    return "";
  return squeezed ? "squeezed file" : "crunched file";
}

// The octal number in a tar header's field.
unsigned long long TarNumber(const FileStart &start, std::size_t at,
                             std::size_t count) {
  unsigned long long number = 0;
  for (std::size_t i = 0; i < count; ++i) {
    unsigned byte = Byte(start, at + i);
    if (byte >= '0' && byte <= '7')
      number = number * 8 + (byte - '0');
    else if (byte != ' ' && byte != 0)
      return ~0ull;
  }
  return number;
}

// tar: "ustar" at offset 257 and the header's checksum, counted with its
// own field as spaces.
std::string_view TarFormat(const FileStart &start) {
  if (!HasAt(start, 257, "ustar") || !Holds(start, 0, 512))
    return "";
  unsigned long long sum = 8 * ' ';
  for (std::size_t at = 0; at < 512; ++at)
    sum += at >= 148 && at < 156 ? 0 : Byte(start, at);
  return TarNumber(start, 148, 8) == sum ? "tar archive" : "";
}

} // namespace

std::string_view DosArchiveFormatOf(const FileStart &start) {
  for (auto format : {ArcFormat, LhaFormat, ArjFormat, ZooFormat, CabinetFormat,
                      CompressFormat, OldRarFormat, SqueezeFormat, TarFormat})
    if (std::string_view name = format(start); !name.empty())
      return name;
  return "";
}
