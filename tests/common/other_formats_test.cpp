/*
 * Checks that a document's first bytes name its format when they carry a full signature, and name
 * none when they merely resemble one. Two tables face each other: many rows of the second are rows
 * of the first cut short or changed in one place, so loosening a signature test breaks the second
 * and tightening it breaks the first.
 */
#include "common/other_formats.h"
#include "support/run_program.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// The span borrows the string's bytes, so the string must outlive it. Its length comes from the
// string, so NUL bytes count.
std::span<const unsigned char> Bytes(const std::string &text) {
  return {reinterpret_cast<const unsigned char *>(text.data()), text.size()};
}

// Each format by the first bytes of a real file of it.
TEST(OtherFormats, EachFormatByItsSignature) {
  using namespace std::string_literals;
  // Rows with NUL bytes need the s suffix, or the string would end at the first NUL: the second
  // Zip row would shrink from 8 bytes to 4. FF FE starts both UTF-16 and UTF-32 rows; the two NULs
  // after it make the difference.
  const struct {
    std::string start;
    const char *format;
  } cases[] = {
      {"%PDF-1.4\n%\xE2\xE3\xCF\xD3", "PDF document"},
      {"%!PS-Adobe-3.0\n", "PostScript document"},
      {"PK\x03\x04\x14\x00\x06\x00", "Zip archive"},
      {"PK\x05\x06\0\0\0\0"s, "Zip archive"},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0"s,
       "OLE2 compound file, as of Word 97-2003"},
      {"{\\rtf1\\ansi", "RTF document"},
      {"\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s, "PNG image"},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "JPEG image"},
      {"\xFF\xD8\xFF\xDB\0\x43"s, "JPEG image"},
      {"GIF89a\x01\0\x01\0"s, "GIF image"},
      {"II*\0\x08\0\0\0"s, "TIFF image"},
      {"MM\0*\0\0\0\x08"s, "TIFF image"},
      {"BM\x36\x10\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0"s, "BMP image"},
      {"\x1F\x8B\x08\x00\0\0\0\0"s, "gzip archive"},
      {"BZh91AY&SY", "bzip2 archive"},
      {"\xFD"
       "7zXZ\0\0"s,
       "xz archive"},
      {"\x28\xB5\x2F\xFD\x24", "zstd archive"},
      {"7z\xBC\xAF\x27\x1C\0\x04"s, "7z archive"},
      {"\x7F"
       "ELF\x02\x01\x01"s,
       "ELF executable"},
      {"\xFF\xFE"
       "a\0b\0"s,
       "UTF-16 text"},
      {"\xFE\xFF\0a\0b"s, "UTF-16 text"},
      {"\xFF\xFE\0\0a\0\0\0"s, "UTF-32 text"},
      {"\0\0\xFE\xFF\0\0\0a"s, "UTF-32 text"},
  };
  for (const auto &row : cases)
    EXPECT_EQ(OtherFormatOf(Bytes(row.start)), row.format)
        << Visible(row.start);
}

// A document may begin with any byte: a part of a signature, or a
// signature's first bytes in running text, is no other format.
TEST(OtherFormats, NoDocumentIsTakenForAnotherFormat) {
  using namespace std::string_literals;
  // Near misses: 0x29 at offset 14 where the bitmap above has 0x28, and byte order marks with no
  // NUL in the pair that follows.
  const std::string documents[] = {
      "",
      "PK is a name\r\n",
      "PK\x03",
      "%PD",
      "%PDF",
      "%!",
      "%!P and more",
      "\xD0\xCF",
      "\xD0\xCF\x11\xE0 not the rest",
      "{\\rt",
      "{\\RTF is not it",
      "GIF8 and text",
      "GIF87b",
      "\xFF\xD8\xFF",
      "\xFF\xD8\xFF\x41 text",
      "\x1F\x8B\x08\xFF",
      "\x1F\x8B text",
      "BZh9 text",
      "BZh0"
      "1AY&SY",
      "BM is also a name\r\n",
      "BM\0\0\0\0\0\0\0\0\0\0\0\0\x29\0\0\0"s,
      "II* text",
      "\xFF\xFE"
      "ab",
      "\xFF\xFE",
      "\xFE\xFF"
      "ab",
      "\x7F"
      "EL",
      "\xAE"
      "FN1 a note first\xAF",
  };
  for (const std::string &document : documents)
    EXPECT_EQ(OtherFormatOf(Bytes(document)), "") << Visible(document);
}

} // namespace
