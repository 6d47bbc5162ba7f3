#include "formats/dos_formats.h"

namespace {

// FF "WPC", and a pointer to the document area past the 16-byte prefix,
// within the file.
std::string_view WordPerfectFormat(const FileStart &start) {
  std::uint32_t area = Le32(start, 4);
  if (!HasAt(start, 0, "\xFFWPC") || area < 16 || !Reaches(start, area))
    return "";
  bool document = Byte(start, 8) == 1 && Byte(start, 9) == 0x0A;
  return document ? "WordPerfect document" : "WordPerfect file";
}

// Word for DOS and Windows Write share a header: 31 BE (32 BE for Write
// with pictures or objects), 00 00 00 AB, eight bytes of zeros, the end
// of the text past the 128-byte header and the page of the paragraphs
// after it, within the file. Write counts the file's pages, Word does not.
std::string_view WordForDosFormat(const FileStart &start) {
  unsigned ident = Le16(start, 0);
  std::uint32_t textEnd = Le32(start, 14);
  unsigned paragraphs = Le16(start, 18);
  if ((ident != 0xBE31 && ident != 0xBE32) || Le16(start, 2) != 0 ||
      Le16(start, 4) != 0xAB00 || Le32(start, 6) != 0 || Le32(start, 10) != 0 ||
      !Holds(start, 0, 128) || textEnd < 128 || 128ull * paragraphs < textEnd ||
      !Reaches(start, 128ull * paragraphs))
    return "";
  if (ident == 0xBE31 && Le16(start, 0x60) == 0)
    return "Word for DOS document";
  return "Windows Write document";
}

// After a sheet's first record, the records that follow it: each a type
// and a length in range, read until the end record, the end of the file,
// or eight of them.
bool SheetRecordsFollow(const FileStart &start, std::size_t at,
                        unsigned lastType, unsigned longest, unsigned endType) {
  int records = 0;
  for (; records < 8 && Holds(start, at, 4); ++records) {
    unsigned type = Le16(start, at), length = Le16(start, at + 2);
    if (type > lastType || length > longest)
      return false;
    if (type == endType)
      return length == 0;
    at += 4 + length;
  }
  return records >= 2 || at == start.size;
}

// Lotus 1-2-3, Symphony and Quattro Pro: the BOF record (type 0, two
// bytes long, a version this format has) and records after it; 1-2-3
// release 3 on have a BOF of 26 bytes.
std::string_view LotusFormat(const FileStart &start) {
  if (Le16(start, 0) != 0)
    return "";
  unsigned length = Le16(start, 2), version = Le16(start, 4);
  std::string_view format;
  if (length == 2 && (version == 0x0404 || version == 0x0406))
    format = "Lotus 1-2-3 worksheet";
  else if (length == 2 && version == 0x0405)
    format = "Lotus Symphony worksheet";
  else if (length == 2 && (version == 0x5120 || version == 0x5121))
    format = "Quattro Pro spreadsheet";
  else if (length == 26 && (version == 0x1000 || version == 0x1002 ||
                            version == 0x1003 || version == 0x1005))
    format = "Lotus 1-2-3 worksheet";
  if (format.empty() || !SheetRecordsFollow(start, 4 + length, 0x0FFF, 8192, 1))
    return "";
  return format;
}

// Excel 2 to 4: a BOF record of its version (of BIFF5 on, a workbook is an
// OLE2 compound file), a sheet type, and records after it.
std::string_view ExcelFormat(const FileStart &start) {
  unsigned type = Le16(start, 0), length = Le16(start, 2);
  bool bof = (type == 0x0009 && length == 4) ||
             ((type == 0x0209 || type == 0x0409) && length == 6);
  unsigned sheet = Le16(start, 6);
  if (!bof || (sheet != 0x0010 && sheet != 0x0020 && sheet != 0x0040 &&
               sheet != 0x0100))
    return "";
  if (!SheetRecordsFollow(start, 4 + length, 0x0FFF, 2080, 0x000A))
    return "";
  return "Excel spreadsheet";
}

constexpr std::string_view DBASE_VERSIONS = "\x02\x03\x04\x05\x30\x31\x32\x43"
                                            "\x63\x83\x8B\x8E\xCB\xF5\xFB";
constexpr std::string_view DBASE_FIELD_TYPES = "CDFLMNBGPYTIV@O+0WQ";

// The width of the fields described from offset 32 on, up to the 0x0D
// that ends them; false when a description is not a field's.
bool DbaseFields(const FileStart &start, std::size_t &end,
                 unsigned long long &width) {
  width = 1; // the deletion flag
  for (end = 32; Holds(start, end, 1) && Byte(start, end) != 0x0D; end += 32) {
    unsigned type = Byte(start, end + 11);
    if (!HasNameAt(start, end, 11) || type == 0 ||
        DBASE_FIELD_TYPES.find(static_cast<char>(type)) ==
            std::string_view::npos)
      return false;
    width +=
        Byte(start, end + 16) + (type == 'C' ? Byte(start, end + 17) << 8 : 0);
  }
  return end > 32 && Holds(start, end, 1);
}

// A dBase, FoxPro or Clipper table: a version byte, a date of last change,
// field descriptions of a known type whose widths add up to the record's
// length, a header that holds them, and records within the file.
std::string_view DbaseFormat(const FileStart &start) {
  unsigned month = Byte(start, 2), day = Byte(start, 3);
  if (DBASE_VERSIONS.find(static_cast<char>(Byte(start, 0))) ==
          std::string_view::npos ||
      !Holds(start, 0, 32) || month < 1 || month > 12 || day < 1 || day > 31)
    return "";
  std::size_t end;
  unsigned long long width;
  unsigned header = Le16(start, 8), record = Le16(start, 10);
  if (!DbaseFields(start, end, width) || header <= end ||
      header > end + 1 + 263 + 1 || record != width ||
      !Reaches(start, header + Le32(start, 4) * 1ull * record))
    return "";
  return "dBase table";
}

// Memo blocks that end where the file does: the next free block, which
// memos are appended at, is the one after the file's last, whole or cut
// short; the 512-byte header block comes first.
bool MemoBlocksEndTheFile(const FileStart &start, unsigned long long next,
                          unsigned long long block) {
  unsigned long long end = next * block;
  return block != 0 && end >= 512 && start.size <= end &&
         start.size + block > end;
}

// The memo file of a dBase or FoxPro table (.DBT, .FPT): its header's next
// free block against the file's size, with the block size of its kind:
// dBase III's 512 (its version 3 at 16), dBase IV's at 20, FoxPro's at 6,
// big-endian. Only the size proves it: from a pipe, none is told.
std::string_view DbaseMemoFormat(const FileStart &start) {
  if (!Holds(start, 0, 512) || start.size == UNKNOWN_SIZE)
    return "";
  if ((Byte(start, 16) == 3 &&
       MemoBlocksEndTheFile(start, Le32(start, 0), 512)) ||
      (Byte(start, 16) == 0 &&
       MemoBlocksEndTheFile(start, Le32(start, 0), Le16(start, 20))))
    return "dBase memo file";
  if (MemoBlocksEndTheFile(start, Be32(start, 0), Be16(start, 6)))
    return "FoxPro memo file";
  return "";
}

// A Windows help file: its magic number, its directory and free list
// inside it, and the file's size as the header gives it.
std::string_view HelpFormat(const FileStart &start) {
  std::uint32_t directory = Le32(start, 4), free = Le32(start, 8);
  std::uint32_t size = Le32(start, 12);
  if (Le32(start, 0) != 0x00035F3F || directory < 16 || directory >= size ||
      (free != 0xFFFFFFFF && free >= size) || !MayBeOfSize(start, size))
    return "";
  return "Windows help file";
}

// A Windows 3 Cardfile: "MGC", a count of cards, and the first card's
// index entry: zeros, a pointer to its data after the index, a title.
std::string_view CardfileFormat(const FileStart &start) {
  unsigned cards = Le16(start, 3);
  std::uint32_t data = Le32(start, 11);
  if (!HasAt(start, 0, "MGC") || cards == 0 || Le32(start, 5) != 0 ||
      Le16(start, 9) != 0 || data < 5 + 52ull * cards ||
      !Reaches(start, data) || !HasNameAt(start, 16, 40))
    return "";
  return "Windows Cardfile";
}

} // namespace

std::string_view DosDocumentFormatOf(const FileStart &start) {
  for (auto format :
       {WordPerfectFormat, WordForDosFormat, LotusFormat, ExcelFormat,
        DbaseFormat, DbaseMemoFormat, HelpFormat, CardfileFormat})
    if (std::string_view name = format(start); !name.empty())
      return name;
  if (HasAt(start, 0, std::string_view("\xDB\xA5\x2D\0", 4)))
    return "Word for Windows 2.0 document";
  return "";
}
