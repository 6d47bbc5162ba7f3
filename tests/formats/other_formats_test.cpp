/*
 * Holds OtherFormatOf to the name it gives for a file's first bytes, the size told and, where
 * supplied, its last bytes; an empty name means the input stays a document. Two helpers build the
 * FileStart the tests pass in, one with a known size and one without. Real signatures and the
 * shared fixtures must be named, while near misses, altered sizes and random bytes must give the
 * empty name. Rows and fixtures carry the expected name beside the bytes, so a renamed format must
 * be changed there too.
 */
#include "formats/format_fixtures.h"
#include "formats/other_formats.h"
#include "formats/text_formats.h"
#include "support/run_program.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

using namespace std::string_literals;

FileStart StartOf(const std::string &bytes,
                  unsigned long long size = UNKNOWN_SIZE) {
  // The default argument stands for "not given" and becomes the length of the bytes, so a caller
  // can't ask for an unknown size through this parameter. The third member, the file's end, stays
  // empty; a test that needs it fills it in afterwards.
  return {{reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()},
          size == UNKNOWN_SIZE ? bytes.size() : size,
          {}};
}

FileStart StartOfPipe(const std::string &bytes) {
  FileStart start = StartOf(bytes);
  // Set after the call, since StartOf would turn UNKNOWN_SIZE back into the length.
  start.size = UNKNOWN_SIZE;
  return start;
}

// Each format of today by the first bytes of a real file of it.
TEST(OtherFormats, EachFormatByItsSignature) {
  // The s suffix keeps zero bytes, where a string made from a plain literal ends at the first one.
  // Literals are split after some hex escapes because an escape takes every hex digit that
  // follows: "\x7F" joined to "ELF" would swallow the E. The UTF-32 row that starts with FF FE
  // also starts like UTF-16, so the two zero bytes after the mark have to decide.
  const struct {
    std::string start;
    const char *format;
  } cases[] = {
      {"%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< >>", "PDF document"},
      {"%PDF-1.2\r2 0 obj", "PDF document"},
      {"%!PS-Adobe-3.0\n%%Creator: dvips", "PostScript document"},
      {"%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 9 9",
       "PostScript document"},
      {"PK\x03\x04\x14\x00\x06\x00", "Zip archive"},
      {"PK\x05\x06\0\0\0\0"s, "Zip archive"},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0"s,
       "OLE2 compound file, as of Word 97-2003"},
      {"{\\rtf1\\ansi{\\fonttbl{\\f0 Courier;}}\\f0 caf\\'e9\\par}",
       "RTF document"},
      {"{\\rtf1 {\\colortbl;}", "RTF document"},
      {"\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s, "PNG image"},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "JPEG image"},
      {"\xFF\xD8\xFF\xDB\0\x43"s, "JPEG image"},
      {"GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xFF\xFF\xFF\x2C"s, "GIF image"},
      {"GIF87a\x40\x01\xC8\0\0\0\0\x2C"s, "GIF image"},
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
    EXPECT_EQ(OtherFormatOf(StartOf(row.start)), row.format)
        << Visible(row.start);
}

// The formats of the DOS years by their headers, from a file or a pipe,
// which cannot tell its size; a memo file only its size proves.
TEST(OtherFormats, EachDosFormatByItsStructure) {
  for (const FormatFixture &fixture : FormatFixtures()) {
    EXPECT_EQ(OtherFormatOf(StartOf(fixture.bytes)), fixture.format)
        << fixture.name;
    // Goes by the ending of the format's name, so a new memo fixture comes under this rule without
    // a change here.
    bool bySize = std::string_view(fixture.format).ends_with("memo file");
    EXPECT_EQ(OtherFormatOf(StartOfPipe(fixture.bytes)),
              bySize ? "" : fixture.format)
        << fixture.name;
  }
}

// A memo file's next free block is the one after its last: a file longer
// or shorter by a block is none.
TEST(OtherFormats, AMemoFileEndsAtItsNextFreeBlock) {
  for (const FormatFixture &fixture : FormatFixtures()) {
    if (!std::string_view(fixture.format).ends_with("memo file"))
      continue;
    std::size_t size = fixture.bytes.size();
    // The bytes stay whole and just the size told changes. For a file of 1024 bytes, 1023 is still
    // accepted, while 1536 here and 512 below are not.
    EXPECT_EQ(OtherFormatOf(StartOf(fixture.bytes, size - 1)), fixture.format)
        << fixture.name << ": the last block cut short";
    EXPECT_EQ(OtherFormatOf(StartOf(fixture.bytes, size + 512)), "")
        << fixture.name;
    // Now the bytes are cut as well, and StartOf takes the size from them. A memo fixture must
    // hold at least 512 bytes: the subtraction is unsigned and would wrap, and substr would then
    // return the whole file.
    EXPECT_EQ(OtherFormatOf(StartOf(fixture.bytes.substr(0, size - 512))), "")
        << fixture.name;
  }
}

// file(1)'s own magic database names each fixture, where it knows the
// format, as the kind we name it.
TEST(OtherFormats, FileNamesEachFixtureAlike) {
  if (OutputOf("command -v file").empty())
    GTEST_SKIP() << "file(1) is not installed";
  ScratchDir dir;
  // With -b file(1) leaves out the names and answers in the order of its arguments, which the loop
  // below relies on. The fixture names go into the command unquoted, so they must hold no space or
  // shell character.
  std::string command = "cd '" + dir.Path() + "' && file -b";
  for (const FormatFixture &fixture : FormatFixtures()) {
    dir.Write(fixture.name, fixture.bytes);
    command += " "s + fixture.name;
  }
  std::istringstream lines(OutputOf(command));
  for (const FormatFixture &fixture : FormatFixtures()) {
    std::string said;
    // Read even for a fixture with no expected word, to keep lines and fixtures in step. If the
    // output runs short, said stays empty and the search below fails the test.
    std::getline(lines, said);
    if (*fixture.fileSays != '\0') {
      EXPECT_NE(said.find(fixture.fileSays), std::string::npos)
          << fixture.name << ": " << said;
    }
  }
}

// A document may begin with any byte: a part of a signature, the text of
// one, or a header that disagrees with itself or the file's size is no
// other format.
TEST(OtherFormats, NoDocumentIsTakenForAnotherFormat) {
  // Many rows are close to one that must be recognised: "1993 obj" follows a PDF's first line, but
  // without the two numbers of "1 0 obj", and "BZh0" has a digit outside bzip2's levels 1 to 9.
  // The empty string checks that no first byte is needed.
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
      "%PDF-1.4 is the version we print with.\r\n",
      "%PDF-1.4\r\nThe files of 1993 obj.\r\n",
      "%!PS-Adobe-2.0 files go to the printer.\r\n",
      "%!PS-Adobe-2.0\r\n%% is a comment in it\r\n",
      "{\\rtf1 is how a file of the new format begins\r\n",
      "{\\rtf1\\ansi is that with a caf\x82 in it\r\n",
      "{\\rtf1\\ansi} and } more than it opened\r\n",
      "{\\rtf1\\ansi \xAE"
      "FN1 a note\xAF\r\n",
      "GIF87a was the first version.\r\n",
      "GIF89a\x01\0\x01\0 with text after",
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
      "MZ is how the letter is signed.\r\n",
      "MZ\x90\0\x03\0\0\0\x04\0\0\0\xFF\xFF\0\0\xB8\0\0\0\0\0\0\0\x40\0\0\0"s,
      "ZOO keeper's notes, 1991\r\n",
      "RIFFS are fun on the guitar\r\n",
      "FORMAL LETTER\r\n",
      "MThd is not a month\r\n",
      "Rar! said the lion\r\n",
      "RE~^ what\r\n",
      "MSCF committee minutes\r\n",
      "MGC report\r\n",
      "DanM's notes\r\n",
      "Creative Voice File\x1A"
      "and the text after it",
      "Extended Module: history of art\r\n",
      "AC1009 is a part number\r\n",
      "true or false?\r\n",
      "OTTO was here\r\n",
      "\x1A\x08README.TXT and more text to follow",
      "\n\x05\x01\x08 a line",
      "\x0A\x0A\x0AThree blank lines first\r\n",
      " -lh5- is a method\r\n",
      "`\xEA"
      "code",
      "\x76\xFF"
      "ab",
      "SZDD",
  };
  for (const std::string &document : documents)
    EXPECT_EQ(OtherFormatOf(StartOf(document)), "") << Visible(document);
}

// Where the proof of a format lies at the file's end, the end read decides:
// a PDF's cross-reference and %%EOF, a GIF's trailer (its padding aside).
TEST(OtherFormats, TheEndProvesAPdfOrAGif) {
  const std::string pdf = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n";
  const std::string gif = "GIF87a\x01\0\x01\0\0\0\0\x2C"s;
  // A lone %%EOF is not enough for a PDF: the rows that pass have startxref and a number before
  // it.
  const struct {
    std::string start, end;
    const char *format;
  } cases[] = {
      {pdf, "xref\ntrailer\n<< >>\nstartxref\n9\n%%EOF\n", "PDF document"},
      {pdf, "startxref\r116\r%%EOF\r\0\0"s, "PDF document"},
      {pdf, "and so the chapter ends.\r\n", ""},
      {pdf, "%%EOF\n", ""},
      {gif, "\x01\x02\0;"s, "GIF image"},
      {gif, "\x01\x02\0;\0\0\x1A"s, "GIF image"},
      {gif, "the end.\r\n", ""},
  };
  for (const auto &row : cases) {
    // A size far beyond the bytes given says that the end has not been seen yet, so
    // ProofLiesAtTheEnd must ask for it before it is filled in.
    FileStart start = StartOf(row.start, 100000);
    EXPECT_TRUE(ProofLiesAtTheEnd(start)) << Visible(row.start);
    start.end = {reinterpret_cast<const unsigned char *>(row.end.data()),
                 row.end.size()};
    EXPECT_EQ(OtherFormatOf(start), row.format) << Visible(row.end);
  }
}

// A header that promises more than the file holds is no header.
TEST(OtherFormats, HeadersMustFitTheFile) {
  for (const FormatFixture &fixture : FormatFixtures()) {
    // A std::string, so that == below compares the text and not two pointers.
    std::string format(fixture.format);
    std::size_t shorter = fixture.bytes.size() / 2;
    // Fixtures of other formats are passed over here; a new format whose header is checked against
    // the size has to be added by name.
    const bool fits = format == "DOS executable" || format == "dBase table" ||
                      format == "Windows help file" ||
                      format == "Cabinet archive" || format == "FLI animation";
    if (fits) {
      EXPECT_EQ(OtherFormatOf(StartOf(fixture.bytes.substr(0, shorter))), "")
          << fixture.name;
    }
  }
}

// Documents of random bytes, and of text with codes, of any length.
TEST(OtherFormats, RandomDocumentsAreDocuments) {
  // A fixed seed gives the same documents on every run, so a failure can be repeated.
  unsigned long long state = 20261225;
  auto next = [&state] {
    // The product wraps modulo 2^64, as unsigned arithmetic does. The shift keeps the upper 31
    // bits, because the low bits of such a generator repeat after short periods.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>(state >> 33);
  };
  const std::string text = "The quick brown fox, 1991.\r\n\xAE"
                           "FN1 \xAF\xAE"
                           "BIB2 \xAF\x82\x8A\x1A";
  std::string document;
  // Half of these are random bytes, so a given pair of first bytes turns up about twice (150000 /
  // 65536): a format accepted on two bytes alone would probably show here.
  for (int i = 0; i < 300000; ++i) {
    document.assign(next() % 700, '\0');
    bool binary = i % 2 == 0;
    for (char &byte : document)
      byte =
          static_cast<char>(binary ? next() >> 8 : text[next() % text.size()]);
    FileStart start = StartOf(document);
    // Thirds against the halves above give both kinds of document with and without a size: 0 is
    // binary and 3 is text, both unknown.
    if (i % 3 == 0)
      start.size = UNKNOWN_SIZE;
    // ASSERT stops at the first failure, where EXPECT could print thousands of documents.
    ASSERT_EQ(OtherFormatOf(start), "") << Visible(document);
  }
}

} // namespace
