// Running text and formatting codes, through the built program. In the
// rows, \xAE opens a code and \xAF closes it.
#include "output/text_stream.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char *what;
  std::string document;
  std::string runningText;
};

void PrintTo(const Case &row, std::ostream *out) { *out << row.what; }

const Case CASES[] = {
    {"empty document", "", ""},
    {"no codes", "Line one\r\nLine two\r\n", "Line one\r\nLine two\r\n"},
    {"bare LF and CR kept", "a\nb\rc", "a\nb\rc"},
    {"end mark ends the document",
     "ab\x1A"
     "cd\xAE"
     "B\xAF",
     "ab"},
    {"end mark first",
     "\x1A"
     "abc",
     ""},
    {"stray close is text",
     "a\xAF"
     "b",
     "a\xAF"
     "b"},
    {"bytes above 0x7F kept", "\x80\x81\xFE\xFF\xE4", "\x80\x81\xFE\xFF\xE4"},
    {"code of one letter",
     "x\xAE"
     "B\xAFy",
     "xy"},
    {"code of a word",
     "\xAE"
     "bold\xAF"
     "z",
     "z"},
    {"F code without N",
     "a\xAE"
     "fA\xAF"
     "b",
     "ab"},
    {"X code without digit",
     "a\xAExQ\xAF"
     "b",
     "ab"},
    {"X code with another digit",
     "a\xAEX7\xAF"
     "b",
     "ab"},
    {"empty code takes close as class byte",
     "a\xAE\xAF"
     "b\xAF"
     "c",
     "ac"},
    {"empty code drops an inner code",
     "a\xAE\xAF"
     "b\xAEQ\xAF"
     "c\xAF"
     "d",
     "ad"},
    {"F code takes close as second byte",
     "a\xAE"
     "F\xAF"
     "b\xAF"
     "c",
     "ac"},
    {"one level of inner code",
     "\xAEP\xAEQ\xAFR\xAF"
     "z",
     "z"},
    {"inner code in F code",
     "\xAE"
     "FX\xAEQ\xAFR\xAF"
     "z",
     "z"},
    {"second inner level ends the outer code", "\xAEP\xAEQ\xAER\xAFS\xAFT\xAF",
     "T\xAF"},
    {"inner code ends an X code",
     "\xAEX7 a \xAE"
     "B\xAF c\xAF",
     " c\xAF"},
    {"end mark inside a code is skipped",
     "a\xAEK\x1A\xAF"
     "b",
     "ab"},
    {"open byte inside an inner code", "\xAEP\xAEQ\xAER\xAFS\xAF", ""},
    {"ends inside a code", "ab\xAEK7", "ab"},
    {"ends right after the open byte", "ab\xAE", "ab"},
    {"ends after F",
     "ab\xAE"
     "F",
     "ab"},
    {"ends after X", "ab\xAEX", "ab"},
    {"ends inside an inner code", "ab\xAEP\xAEQ", "ab"},
    {"ends inside an X code", "ab\xAEX7 q", "ab"},
};

class ScannerCase : public testing::TestWithParam<Case> {};

TEST_P(ScannerCase, RunningText) {
  const Case &row = GetParam();
  EXPECT_EQ(Visible(RunningText(row.document)), Visible(row.runningText))
      << row.what << ": " << Visible(row.document);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScannerCase, testing::ValuesIn(CASES),
                         NameFromWhat());

// Codes and end marks that straddle the streams' buffers come out as
// anywhere else.
TEST(Scanner, CodesAcrossBufferBoundaries) {
  constexpr std::size_t B = STREAM_BUFFER_SIZE;
  for (std::size_t lead : {B - 3, B - 2, B - 1, B, 2 * B - 1}) {
    std::string text(lead, 't');
    EXPECT_EQ(RunningText(text + "\xAEP\xAEQ\xAFR\xAF" + "u"), text + "u")
        << lead;
    EXPECT_EQ(RunningText(text + "\x1A" + "u"), text) << lead;
  }
}

// The output lags the input by the codes dropped, so its buffer fills at
// other places: with three bytes dropped first, the second buffer's room
// ends three bytes into the input's. Codes across that edge come out as
// anywhere else.
TEST(Scanner, CodesAcrossTheOutputsBufferEdge) {
  constexpr std::size_t B = STREAM_BUFFER_SIZE;
  const std::string bold = std::string("\xAE") + "B\xAF";
  const std::string tail(B, 'v');
  for (std::size_t at = B - 2; at <= B + 8; ++at) {
    std::string text(at - 3, 't');
    for (const std::string &code : {std::string("\xAEP\xAEQ\xAFR\xAF"), bold})
      EXPECT_EQ(RunningText(bold + text + code + "u" + tail), text + "u" + tail)
          << at << " " << Visible(code);
  }
}

// The bytes with < and > made CODE_OPEN and CODE_CLOSE.
std::string Marked(std::string text) {
  for (char &byte : text)
    byte = byte == '<' ? '\xAE' : byte == '>' ? '\xAF' : byte;
  return text;
}

// The scanner takes the running text a block of 64 bytes at a time where
// the processor allows: each kind of code, a stray close and a footnote,
// at every place in and across such a block, and a document that ends in
// a code there, come out as anywhere else.
TEST(Scanner, CodesAtEveryPlaceOfABlock) {
  struct Piece {
    const char *document, *kept; // "#" stands for the footnote's reference
  };
  const Piece pieces[] = {
      {"<B>", ""},     {"<bold>", ""},      {"<FT10>", ""},
      {"<F>b>", ""},   {"<>b>", ""},        {"<<b>", ""},
      {"<P<Q>R>", ""}, {"<FX<Q>R>", ""},    {"<X7 a <B> c>", " c>"},
      {"a>b", "a>b"},  {"<fn1 note>", "#"},
  };
  std::string document, expected, notes;
  int footnotes = 0;
  for (std::size_t lead = 0; lead < 130; ++lead)
    for (const Piece &piece : pieces) {
      std::string text(lead, 'p');
      document += text + Marked(piece.document) + "q";
      std::string kept = Marked(piece.kept);
      if (kept == "#") {
        kept = "[" + std::to_string(++footnotes) + "]";
        notes += std::to_string(footnotes) + " note\r\n";
      }
      expected += text + kept + "q";
    }
  const std::string firstHeading = "\r\nNotes Series 1\r\n\r\n";
  expected += EmptySections().insert(firstHeading.size(), notes);
  EXPECT_EQ(Visible(ConvertBytes(document)), Visible(expected));
  for (std::size_t lead = 56; lead < 72; ++lead)
    for (const char *cut : {"<", "<B", "<Bxy", "<F", "<Fz", "<P<Q>"}) {
      std::string text(lead, 'p');
      EXPECT_EQ(RunningText(text + Marked(cut)), text) << lead << " " << cut;
    }
}

} // namespace
