/*
 * Builds small sample files of many formats in memory, so that no binary files need to be stored.
 * Each builder starts from a zeroed Image, puts in the fields that identify its format, and fills
 * in sizes, offsets and checksums that depend on other bytes. FormatFixtures gathers the results
 * into a table, each row with a file name, the bytes, the name of the format and a further text
 * that is empty in some rows.
 */
#include "formats/format_fixtures.h"

#include <cstdint>
#include <string_view>

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// A file's bytes, zeros until a field is put.
struct Image {
  // The setters change this string in place and return the same Image, so calls can be chained and
  // a later one overwrites an earlier one.
  std::string bytes;
  explicit Image(std::size_t size) : bytes(size, '\0') {}
  // The text must end within the image: replace would otherwise lengthen the file, and it throws
  // when the start lies past the end. A plain literal stops at its first zero byte, so texts with
  // zeros inside need the sv suffix.
  Image &Put(std::size_t at, std::string_view text) {
    bytes.replace(at, text.size(), text);
    return *this;
  }
  // Only the low eight bits are kept, and the position is not checked, so it must lie inside the
  // image.
  Image &Byte(std::size_t at, unsigned value) {
    bytes[at] = static_cast<char>(value);
    return *this;
  }
  // The low byte comes first: 0x030A is stored as 0A 03.
  Image &Le16(std::size_t at, unsigned value) {
    return Byte(at, value & 0xFF).Byte(at + 1, value >> 8 & 0xFF);
  }
  Image &Le32(std::size_t at, std::uint32_t value) {
    return Le16(at, value & 0xFFFF).Le16(at + 2, value >> 16);
  }
  Image &Be16(std::size_t at, unsigned value) {
    return Byte(at, value >> 8 & 0xFF).Byte(at + 1, value & 0xFF);
  }
  // The high half comes first, the reverse of Le32: 40 is stored as 00 00 00 28.
  Image &Be32(std::size_t at, std::uint32_t value) {
    return Be16(at, value >> 16).Be16(at + 2, value & 0xFFFF);
  }
  // The conversion is implicit so that builders returning an Image can stand in the table beside
  // those returning a string.
  operator std::string() const { return bytes; }
};

// An MZ header of four paragraphs whose pages make the file's size; with
// a new header, its signature at 0x80.
Image Executable(std::size_t size, std::string_view newHeader) {
  Image exe(size);
  // The header gives the bytes used in the last page of 512 and the number of pages, rounded up.
  // For 4000 bytes that is 416 and 8, since 7 * 512 + 416 = 4000.
  exe.Put(0, "MZ").Le16(2, size % 512).Le16(4, (size + 511) / 512);
  exe.Le16(8, 4).Le16(0x0C, 0xFFFF).Le16(0x10, 0xB8);
  // Without a new header the relocation table starts at 0x1C, right behind the fixed fields, and
  // has one entry. With one, the table's offset is 0x40 and the field at 0x3C holds the position
  // of the new header.
  if (newHeader.empty())
    return exe.Le16(6, 1).Le16(0x18, 0x1C);
  exe.Le16(0x18, 0x40).Le32(0x3C, 0x80).Put(0x80, newHeader);
  return exe;
}

Image WindowsExecutable() {
  Image exe = Executable(4000, "NE");
  return exe.Byte(0x82, 5).Byte(0x80 + 0x36, 2).Le16(0x80 + 0x3E, 0x030A);
}

// The name field has exactly eight characters, which MYDRIVE$ fills; a shorter name would need
// blanks, as zeros are what the image holds by default.
Image DeviceDriver() {
  Image driver(600);
  driver.Put(0, "\xFF\xFF\xFF\xFF").Le16(4, 0x8000).Le16(6, 0x20);
  return driver.Le16(8, 0x30).Put(10, "MYDRIVE$");
}

// A record of an object file: its type, length, bytes and checksum.
std::string ObjectRecord(unsigned type, std::string_view data) {
  // The stored length counts the checksum byte as well, hence the + 1, and goes low byte first.
  std::string record{static_cast<char>(type),
                     static_cast<char>((data.size() + 1) & 0xFF),
                     static_cast<char>((data.size() + 1) >> 8)};
  record += data;
  unsigned sum = 0;
  for (unsigned char byte : record)
    sum += byte;
  // The last byte brings the sum of the whole record to a multiple of 256. For the HELLO.C record
  // the bytes before it add up to 629, so it is 139, and 629 + 139 = 3 * 256.
  return record + static_cast<char>(-sum & 0xFF);
}

std::string ObjectFile() {
  // The first record's name is preceded by its length, 7. The other two contain zero bytes, so
  // they need the s suffix to keep their full length.
  return ObjectRecord(0x80, "\x07HELLO.C") +
         ObjectRecord(0x88, "\0\0Turbo C"s) + ObjectRecord(0x8A, "\0"s);
}

std::string ObjectLibrary() {
  Image header(16);
  // The header record is 3 + 13 = 16 bytes long, and the object file follows directly behind it.
  header.Byte(0, 0xF0).Le16(1, 13).Le32(3, 16 + 64).Le16(7, 1);
  return header.bytes + ObjectFile() + std::string(64, '\0');
}

Image WordPerfect() {
  Image wp(100);
  // The field at 4 holds the offset of the text, so it must match the position of the Put below.
  wp.Put(0, "\xFFWPC").Le32(4, 16).Byte(8, 1).Byte(9, 0x0A);
  return wp.Put(16, "Dear Sir,");
}

// Word for DOS and Write: a text of 20 bytes after the header.
Image WordForDos(unsigned ident, unsigned pages) {
  Image word(384);
  // The field at 14 is the offset where the text ends, 148, so it must change with the length of
  // the text put at 128.
  word.Le16(0, ident).Le16(4, 0xAB00).Le32(14, 128 + 20).Le16(18, 2);
  // The page count tells the two programs apart: the table uses the same ident for both, with 0
  // pages for Word for DOS and 3 for Write.
  return word.Le16(0x60, pages).Put(128, "Minutes of the club.");
}

// A Lotus 1-2-3 sheet of the version: BOF, RANGE, EOF.
std::string LotusSheet(unsigned version) {
  Image sheet(22);
  // Each record is a type, a length and that many bytes: the first takes 4 + 2, the second 4 + 8,
  // so the last begins at 18. Its length stays zero, which ends the file at 22.
  sheet.Le16(2, 2).Le16(4, version).Le16(6, 6).Le16(8, 8);
  return sheet.Le16(18, 1).bytes;
}

std::string Lotus3Sheet(unsigned version) {
  Image sheet(34);
  // The first record takes 4 + 26 bytes, which puts the closing one at 30.
  sheet.Le16(2, 26).Le16(4, version).Le16(6, 4);
  return sheet.Le16(30, 1).bytes;
}

std::string ExcelSheet(unsigned bof, unsigned version) {
  // The older BOF has four bytes of data and the newer six. With two record heads of four bytes
  // each, the files come to 12 and 14 bytes, and the closing record always fills the last four.
  Image sheet(bof == 0x0009 ? 12 : 14);
  sheet.Le16(0, bof).Le16(2, bof == 0x0009 ? 4 : 6).Le16(4, version);
  sheet.Le16(6, 0x0010).Le16(sheet.bytes.size() - 4, 0x000A);
  return sheet;
}

// A table of one field NAME, ten characters, and two records.
Image DbaseTable() {
  Image table(88);
  table.Byte(0, 3).Byte(1, 91).Byte(2, 5).Byte(3, 17).Le32(4, 2);
  // The header length is 32 + 32 + 1 = 65: the file's part, one field and the end mark. A record
  // is 11 bytes, a deletion flag and ten characters, so two records fill 65 to 86 and the
  // end-of-file byte stands at 87.
  table.Le16(8, 65).Le16(10, 11).Put(32, "NAME").Put(43, "C").Byte(48, 10);
  table.Byte(64, 0x0D).Put(65, " Ada Byron  Alan Turin");
  return table.Byte(87, 0x1A);
}

// Memo files: the header block, and one memo in the blocks after it.
Image Dbase3Memo() {
  Image memo(1024);
  // The first number is the next free block: blocks 0 and 1 of 512 bytes are taken, so it is 2.
  memo.Le32(0, 2).Byte(16, 3);
  return memo.Put(512, "Ada Byron wrote the first program.\x1A\x1A");
}

Image Dbase4Memo() {
  Image memo(1024);
  memo.Le32(0, 2).Put(8, "CLIENTS").Le16(20, 512);
  return memo.Put(512, "\xFF\xFF\x08\0"sv).Le32(516, 20).Put(520, "Pays late.");
}

Image FoxProMemo() {
  Image memo(576);
  // Blocks are 64 bytes here and the numbers are big-endian. The next free block is 9, as 9 * 64 =
  // 576 is the file's end; the memo stands in block 8, at 512.
  memo.Be32(0, 9).Be16(6, 64);
  return memo.Be32(512, 1).Be32(516, 10).Put(520, "Pays late.");
}

Image HelpFile() {
  Image help(4096);
  help.Le32(0, 0x00035F3F).Le32(4, 16).Le32(8, 0xFFFFFFFF).Le32(12, 4096);
  return help.Le16(16 + 9, 0x293B);
}

Image Cardfile() {
  Image cards(100);
  cards.Put(0, "MGC").Le16(3, 1).Le32(11, 60).Put(16, "Phone numbers");
  return cards.Put(62, "Fire 112");
}

// DOS's date: the day, month and year since 1980 in bits.
unsigned DosDate(unsigned year, unsigned month, unsigned day) {
  // The year takes the bits from 9 up, the month bits 5 to 8 and the day bits 0 to 4. For 17 May
  // 1991 this gives 11 * 512 + 5 * 32 + 17 = 5809. The parts are not checked, so a year before
  // 1980 would wrap.
  return (year - 1980) << 9 | month << 5 | day;
}

Image ArcArchive() {
  Image arc(41);
  // The packed size of 10 covers the bytes at 29 to 38, so a reader that skips them lands on the
  // end mark at 39.
  arc.Byte(0, 0x1A).Byte(1, 8).Put(2, "README.TXT").Le32(15, 10);
  arc.Le16(19, DosDate(1991, 5, 17)).Le32(25, 20);
  return arc.Put(29, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A").Byte(39, 0x1A);
}

// A level 0 header for README.TXT, its checksum over its bytes.
Image LhaArchive() {
  Image lha(48);
  lha.Byte(0, 32).Put(2, "-lh5-").Le32(7, 4).Le32(11, 20);
  lha.Le16(17, DosDate(1991, 5, 17)).Byte(19, 0x20).Byte(21, 10);
  lha.Put(22, "README.TXT").Le16(32, 0x1234);
  // The sum runs over the 32 bytes that byte 0 announces, 2 to 33, and leaves out the size and the
  // checksum itself. It has to come after every field is put.
  unsigned sum = 0;
  for (std::size_t at = 2; at < 34; ++at)
    sum += static_cast<unsigned char>(lha.bytes[at]);
  return lha.Byte(1, sum & 0xFF);
}

Image ArjArchive() {
  Image arj(60);
  // The header size of 43 counts from offset 4: 30 fixed bytes, the name with its zero, 12, and
  // one zero for an empty comment. The name therefore starts at 4 + 30 = 34.
  arj.Put(0, "\x60\xEA").Le16(2, 43).Byte(4, 30).Byte(5, 11).Byte(6, 1);
  return arj.Byte(10, 2).Put(34, "ARCHIVE.ARJ");
}

Image ZooArchive() {
  Image zoo(68);
  zoo.Put(0, "ZOO 2.10 Archive.\x1A").Le32(20, 0xFDC4A7DC).Le32(24, 0x22);
  // This is the negative of the 0x22 at offset 24, so the two fields add up to zero in 32 bits.
  return zoo.Le32(28, 0xFFFFFFDE).Byte(32, 2).Byte(33, 1);
}

Image Cabinet() {
  Image cab(200);
  cab.Put(0, "MSCF").Le32(8, 200).Le32(16, 44).Byte(24, 3).Byte(25, 1);
  return cab.Le16(26, 1).Le16(28, 1);
}

Image Squeezed() {
  Image squeezed(40);
  squeezed.Put(0, "\x76\xFF").Le16(2, 0x1234).Put(4, "README.TXT");
  return squeezed.Le16(15, 2);
}

// A tar header for one empty file, its checksum counted as tar counts it.
Image TarArchive() {
  Image tar(1024);
  tar.Put(0, "README.TXT").Put(100, "0000644").Put(108, "0001750");
  tar.Put(116, "0001750").Put(124, "00000000000").Put(136, "14000000000");
  // The checksum is defined with its own field read as eight blanks, so they must be in place
  // before the sum is taken.
  tar.Put(148, "        ").Put(156, "0").Put(257, "ustar"sv).Put(263, "00");
  unsigned sum = 0;
  for (std::size_t at = 0; at < 512; ++at)
    sum += static_cast<unsigned char>(tar.bytes[at]);
  char octal[8];
  // The digits are filled from the right, lowest first. Six are enough, since 512 * 255 is below 8
  // to the sixth power. The array gets no terminator, so its length is given to the string_view.
  for (int digit = 5; digit >= 0; --digit, sum /= 8)
    octal[digit] = static_cast<char>('0' + sum % 8);
  return tar.Put(148, std::string_view(octal, 6)).Byte(154, 0);
}

Image PcxImage() {
  Image pcx(328);
  // The corners are inclusive: 99 and 49 mean 100 by 50 pixels, and at one byte a pixel a line
  // takes the 100 bytes stored at 66.
  pcx.Byte(0, 0x0A).Byte(1, 5).Byte(2, 1).Byte(3, 8).Le16(8, 99).Le16(10, 49);
  return pcx.Le16(12, 72).Le16(14, 72).Byte(65, 1).Le16(66, 100).Le16(68, 1);
}

Image PaintImage() {
  Image msp(64);
  msp.Put(0, "DanM").Le16(4, 32).Le16(6, 16).Le16(8, 1).Le16(10, 1);
  msp.Le16(12, 32).Le16(14, 16);
  unsigned sum = 0;
  for (std::size_t at = 0; at < 24; at += 2)
    sum ^= static_cast<unsigned char>(msp.bytes[at]) |
           static_cast<unsigned char>(msp.bytes[at + 1]) << 8;
  // Storing the XOR of the first twelve words as the thirteenth makes all thirteen XOR to zero.
  // Here the sizes cancel in pairs, which leaves the two words of the signature: 0x6144 ^ 0x4D6E =
  // 0x2C2A.
  return msp.Le16(24, sum);
}

Image DosEps() {
  Image eps(60);
  // The PostScript part starts at 30 and is 30 bytes long, which ends it at the file's size of 60.
  eps.Put(0, "\xC5\xD0\xD3\xC6").Le32(4, 30).Le32(8, 30).Le16(28, 0xFFFF);
  return eps.Put(30, "%!PS-Adobe-3.0 EPSF-3.0\n%%End");
}

Image Wave() {
  Image wave(44);
  // The RIFF size leaves out the first eight bytes: 44 - 8 = 36. The data chunk's length stays
  // zero, so the file holds no samples.
  wave.Put(0, "RIFF").Le32(4, 36).Put(8, "WAVEfmt ").Le32(16, 16);
  wave.Le16(20, 1).Le16(22, 1).Le32(24, 8000).Le32(28, 8000);
  return wave.Le16(32, 1).Le16(34, 8).Put(36, "data");
}

Image Avi() {
  Image avi(64);
  return avi.Put(0, "RIFF").Le32(4, 56).Put(8, "AVI LIST").Le32(16, 4);
}

Image Ilbm() {
  Image ilbm(48);
  ilbm.Put(0, "FORM").Be32(4, 40).Put(8, "ILBMBMHD").Be32(16, 20);
  return ilbm.Be16(20, 32).Be16(22, 16).Byte(28, 4);
}

Image Metafile(bool placeable) {
  Image wmf(placeable ? 62 : 40);
  if (placeable)
    return wmf.Put(0, "\xD7\xCD\xC6\x9A").Le16(10, 100).Le16(12, 100);
  // The size at 6 is counted in 16-bit words: 20 of them make the 40 bytes of this image.
  return wmf.Le16(0, 1).Le16(2, 9).Le16(4, 0x0300).Le32(6, 20).Le16(10, 1);
}

Image TrueType() {
  Image ttf(100);
  // The search fields follow from the three tables: the largest power of two not above 3 is 2, so
  // the range is 2 * 16 = 32, its exponent 1, and the rest 3 * 16 - 32 = 16.
  ttf.Be32(0, 0x00010000).Be16(4, 3).Be16(6, 32).Be16(8, 1).Be16(10, 16);
  return ttf.Put(12, "cmap").Put(28, "glyf").Put(44, "head");
}

Image Icon(unsigned kind) {
  Image icon(122);
  icon.Le16(2, kind).Le16(4, 1).Byte(6, 32).Byte(7, 32);
  // The same two fields have different meanings by kind: planes and bits per pixel for an icon,
  // but the hot spot for a cursor, here the middle of 32 by 32.
  if (kind == 1)
    icon.Le16(10, 1).Le16(12, 32);
  else
    icon.Le16(10, 16).Le16(12, 16);
  return icon.Le32(14, 100).Le32(18, 22).Le32(22, 40);
}

Image Flic() {
  Image fli(1000);
  fli.Le32(0, 1000).Le16(4, 0xAF11).Le16(6, 5).Le16(8, 320).Le16(10, 200);
  return fli.Le16(12, 8).Le16(16, 5);
}

std::string Midi() {
  Image header(22);
  header.Put(0, "MThd").Be32(4, 6).Be16(8, 1).Be16(10, 1).Be16(12, 96);
  // The track length of 4 counts the bytes appended here; they begin with a zero, so the s suffix
  // is needed to keep them.
  return header.Put(14, "MTrk").Be32(18, 4).bytes + "\x00\xFF\x2F\x00"s;
}

Image Voice() {
  Image voc(46);
  voc.Put(0, "Creative Voice File\x1A").Le16(20, 26).Le16(22, 0x010A);
  // The check word is the complement of the version plus 0x1234, cut to 16 bits: 0xFEF5 + 0x1234
  // gives 0x1129. It must change whenever the version does.
  return voc.Le16(24, 0x1129).Byte(26, 1).Byte(27, 16);
}

Image ProTracker() {
  Image mod(1084 + 1024);
  mod.Put(0, "song");
  // The 31 sample headers of 30 bytes run from 20 up to 950, where the song length follows.
  for (std::size_t sample = 20; sample < 950; sample += 30)
    mod.Byte(sample + 25, 64);
  return mod.Byte(950, 1).Byte(951, 127).Put(1080, "M.K.");
}

Image ScreamTracker() {
  Image s3m(128);
  s3m.Put(0, "song").Byte(28, 0x1A).Byte(29, 0x10).Put(44, "SCRM");
  return s3m.Le16(40, 0x1320).Le16(42, 2);
}

Image FastTracker() {
  Image xm(80);
  xm.Put(0, "Extended Module: song").Byte(37, 0x1A);
  // The tracker's name is padded to 20 characters, which fills 38 to 57 up to the version field.
  return xm.Put(38, "FastTracker v2.00   ").Le16(58, 0x0104).Le32(60, 20);
}

Image Drawing() {
  Image dwg(200);
  return dwg.Put(0, "AC1009").Byte(11, 1);
}

Image ProgramInformation() {
  Image pif(545);
  return pif.Put(2, "EDIT").Put(0x171, "MICROSOFT PIFEX"sv);
}

} // namespace

// The images are built afresh on each call. In the SZDD row the literal is split before its A,
// which would otherwise be read as part of the escape \x33.
std::vector<FormatFixture> FormatFixtures() {
  return {
      {"EDIT.EXE", Executable(2000, ""), "DOS executable", "MS-DOS executable"},
      {"WRITE.EXE", WindowsExecutable(), "Windows executable",
       "NE for MS Windows"},
      {"SETUP.EXE", Executable(4000, "PE\0\0\x4C\x01"sv), "Windows executable",
       "PE"},
      {"CMD.EXE", Executable(4000, "LX"), "OS/2 executable", "LX"},
      {"DRIVER.SYS", DeviceDriver(), "DOS device driver", "device driver"},
      {"HELLO.OBJ", ObjectFile(), "object file (OMF)", "relocatable"},
      {"CS.LIB", ObjectLibrary(), "object library (OMF)", ""},
      {"EDIT.PIF", ProgramInformation(), "Windows program information file",
       "Program Information"},
      {"LETTER.WP", WordPerfect(), "WordPerfect document", "WordPerfect"},
      {"MINUTES.DOC", WordForDos(0xBE31, 0), "Word for DOS document",
       "Microsoft Word"},
      {"NOTES.WRI", WordForDos(0xBE31, 3), "Windows Write document",
       "Write 3.0"},
      {"PICTURE.WRI", WordForDos(0xBE32, 3), "Windows Write document", ""},
      {"REPORT.DOC", Image(300).Put(0, "\xDB\xA5\x2D\0"sv),
       "Word for Windows 2.0 document", "Word 2.0"},
      {"BUDGET.WK1", LotusSheet(0x0406), "Lotus 1-2-3 worksheet",
       "Lotus 1-2-3"},
      {"BUDGET.WKS", LotusSheet(0x0404), "Lotus 1-2-3 worksheet",
       "Lotus 1-2-3"},
      {"BUDGET.WRK", LotusSheet(0x0405), "Lotus Symphony worksheet",
       "Symphony"},
      {"BUDGET.WQ1", LotusSheet(0x5120), "Quattro Pro spreadsheet", "Lotus"},
      {"BUDGET.WK3", Lotus3Sheet(0x1000), "Lotus 1-2-3 worksheet", ""},
      {"BUDGET.WK4", Lotus3Sheet(0x1002), "Lotus 1-2-3 worksheet", ""},
      {"BUDGET.XLS", ExcelSheet(0x0009, 2), "Excel spreadsheet", ""},
      {"SALES.XLS", ExcelSheet(0x0409, 0), "Excel spreadsheet", "Excel"},
      {"MEMBERS.DBF", DbaseTable(), "dBase table", "DBF"},
      {"MEMBERS.DBT", Dbase3Memo(), "dBase memo file", "DBT"},
      {"CLIENTS.DBT", Dbase4Memo(), "dBase memo file", ""},
      {"CLIENTS.FPT", FoxProMemo(), "FoxPro memo file", ""},
      {"WINHELP.HLP", HelpFile(), "Windows help file", "help"},
      {"PHONE.CRD", Cardfile(), "Windows Cardfile", ""},
      {"BACK0.ARC", ArcArchive(), "ARC archive", "ARC archive"},
      {"BACK0.LZH", LhaArchive(), "LHA archive", "LHa"},
      {"BACK0.ARJ", ArjArchive(), "ARJ archive", "ARJ archive"},
      {"BACK0.ZOO", ZooArchive(), "Zoo archive", "Zoo archive"},
      {"SETUP.EX_",
       Image(64)
           .Put(0, "SZDD\x88\xF0\x27\x33"
                   "A")
           .Le32(10, 100),
       "MS-DOS COMPRESS archive", "SZDD"},
      {"SETUP.DL_", Image(58).Put(0, "KWAJ\x88\xF0\x27\xD1"),
       "MS-DOS COMPRESS archive", "KWAJ"},
      {"DISK1.CAB", Cabinet(), "Cabinet archive", "Cabinet"},
      {"BACK0.RAR", Image(57).Put(0, "Rar!\x1A\x07\0"sv), "RAR archive",
       "RAR archive"},
      {"BACK5.RAR", Image(58).Put(0, "Rar!\x1A\x07\x01\0"sv), "RAR archive",
       "RAR archive"},
      {"OLD.RAR", Image(40).Put(0, "RE~^").Le16(4, 7), "RAR archive",
       "RAR archive"},
      {"OLD.Z", Image(33).Put(0, "\x1F\x9D\x90\x41\x02"), "compress archive",
       "compress'd"},
      {"README.TQT", Squeezed(), "squeezed file", "archive"},
      {"BACKUP.TAR", TarArchive(), "tar archive", "tar archive"},
      {"LOGO.PCX", PcxImage(), "PCX image", "PCX"},
      {"LOGO.MSP", PaintImage(), "Windows Paint image", "Paint image"},
      {"LOGO.EPS", DosEps(), "EPS image", "EPS"},
      {"DING.WAV", Wave(), "WAVE audio", "WAVE audio"},
      {"CLOCK.AVI", Avi(), "AVI video", "AVI"},
      {"LOGO.LBM", Ilbm(), "IFF image", "ILBM"},
      {"LOGO.WMF", Metafile(true), "Windows metafile", "metafile"},
      {"CHART.WMF", Metafile(false), "Windows metafile", "metafile"},
      {"ARIAL.TTF", TrueType(), "TrueType font", "TrueType"},
      {"APP.ICO", Icon(1), "Windows icon", "icon"},
      {"HAND.CUR", Icon(2), "Windows cursor", "cursor"},
      {"INTRO.FLI", Flic(), "FLI animation", "FLI"},
      {"TUNE.MID", Midi(), "MIDI music", "MIDI"},
      {"HELLO.VOC", Voice(), "Creative voice audio", "Creative Labs"},
      {"SONG.MOD", ProTracker(), "ProTracker module", "Protracker"},
      {"SONG.S3M", ScreamTracker(), "Scream Tracker 3 module", "ScreamTracker"},
      {"SONG.XM", FastTracker(), "FastTracker module", "Fasttracker"},
      {"PLAN.DWG", Drawing(), "AutoCAD drawing", "AutoCAD"},
  };
}
