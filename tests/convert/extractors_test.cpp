// Footnotes and bibliography entries, through the built program: the whole
// output file of each document.
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An output file: running text, then the five sections with their entries.
std::string Output(std::string_view runningText, std::string_view series1,
                   std::string_view series2 = "", std::string_view series3 = "",
                   std::string_view bib1 = "", std::string_view bib2 = "") {
  // Every heading is written even when its section has no entries. Entries bring their own line
  // ends, so a row can also state one that lacks it.
  std::string output(runningText);
  const std::pair<const char *, std::string_view> sections[] = {
      {"Notes Series 1", series1},
      {"Notes Series 2", series2},
      {"Notes Series 3", series3},
      {"Bibliography #1", bib1},
      {"Bibliography #2", bib2}};
  for (const auto &[heading, entries] : sections)
    output += std::string("\r\n") + heading + "\r\n\r\n" + std::string(entries);
  return output;
}

struct Case {
  const char *what;
  std::string document;
  std::string output;
};

// Lets the test library show a row by its name instead of dumping the object's bytes.
void PrintTo(const Case &row, std::ostream *out) { *out << row.what; }

// AE opens a code and AF closes it; literals are split where the next letter would be read as a
// hex digit. The byte after FN is taken as the series whatever it is: 2 and 3 choose their series,
// and any other value counts in series 1 and, unless it is 1, stays in the entry, so FN, AF, a
// gives "1", AF, "a". An end mark hides the rest of its own section alone: "1 a" loses its line
// end and note 2 is not shown, yet [2] stands in the text and series 2 is complete.
const Case CASES[] = {
    {"worked example",
     "The\xAEK7\xAF cat\xAE"
     "FN1 See p. 4.\xAF sat.\xAEX5 Smith, Cats.\xAF\r\n",
     "The cat[1] sat.\r\n\r\nNotes Series 1\r\n\r\n1 See p. 4.\r\n\r\n"
     "Notes Series 2\r\n\r\n\r\nNotes Series 3\r\n\r\n\r\n"
     "Bibliography #1\r\n\r\n Smith, Cats.\r\n\r\nBibliography #2\r\n\r\n"},
    {"three series count apart",
     "a\xAE"
     "FN1 one\xAF"
     "b\xAE"
     "FN2 two\xAF"
     "c\xAE"
     "FN1 three\xAF"
     "d\xAE"
     "FN3 four\xAF",
     Output("a[1]b[1a]c[2]d[1b]", "1 one\r\n2 three\r\n", "1 two\r\n",
            "1 four\r\n")},
    {"lower-case letters",
     "\xAE"
     "fn2x\xAF\xAEx6y\xAF",
     Output("[1a]", "", "1x\r\n", "", "", "y\r\n")},
    {"other series byte counts in series 1",
     "\xAE"
     "FN1 a\xAF\xAE"
     "FNabc\xAF",
     Output("[1][2]", "1 a\r\n2abc\r\n")},
    {"series byte not folded",
     "\xAE"
     "FnA\xAF",
     Output("[1]", "1A\r\n")},
    {"close byte as series byte",
     "\xAE"
     "FN\xAF"
     "a\xAE"
     "B\xAF"
     "b\xAF"
     "c",
     Output("[1]c", "1\xAF"
                    "ab\r\n")},
    {"inner code removed from a note",
     "\xAE"
     "FN1 a\xAE"
     "B\xAF"
     "c\xAF",
     Output("[1]", "1 ac\r\n")},
    {"empty footnote",
     "\xAE"
     "FN1\xAF",
     Output("[1]", "1\r\n")},
    {"empty bibliography entry", "\xAEX5\xAF", Output("", "", "", "", "\r\n")},
    {"second bibliography", "x\xAEX6 Jones\xAFy",
     Output("xy", "", "", "", "", " Jones\r\n")},
    {"kind digit exact, rest is text", "\xAEX55 a\xAF",
     Output("", "", "", "", "5 a\r\n")},
    {"line ends inside a note kept",
     "\xAE"
     "FN1 a\r\nb\xAF\xAE"
     "FN1 c\xAF",
     Output("[1][2]", "1 a\r\nb\r\n2 c\r\n")},
    {"end mark inside a note ends its section",
     "\xAE"
     "FN1 a\x1A"
     "b\xAF\xAE"
     "FN1 c\xAF\xAE"
     "FN2 d\xAF",
     Output("[1][2][1a]", "1 a", "1 d\r\n")},
    {"high bytes and stray open in a note",
     "\xAE"
     "FN1 \xE4\xAE\xAF\xFF\xAF",
     Output("[1]", "1 \xE4\xFF\r\n")},
    {"ends inside a footnote",
     "a\xAE"
     "FN1 xy",
     Output("a[1]", "1 xy\r\n")},
    {"ends after the N",
     "a\xAE"
     "FN",
     Output("a[1]", "1\r\n")},
    {"ends inside a note's inner code",
     "a\xAE"
     "FN2 x\xAEQ",
     Output("a[1a]", "", "1 x\r\n")},
    {"ends inside a bibliography entry", "a\xAEX5 ab",
     Output("a", "", "", "", " ab\r\n")},
};

class ExtractorCase : public testing::TestWithParam<Case> {};

TEST_P(ExtractorCase, Output) {
  const Case &row = GetParam();
  // Both sides go through Visible so that a failure shows control and high bytes readably.
  EXPECT_EQ(Visible(ConvertBytes(row.document)), Visible(row.output))
      << row.what << ": " << Visible(row.document);
}

INSTANTIATE_TEST_SUITE_P(Rows, ExtractorCase, testing::ValuesIn(CASES),
                         NameFromWhat());

TEST(Extractors, WorkedExampleHasEighteenLines) {
  std::string output = ConvertBytes("The\xAEK7\xAF cat\xAE"
                                    "FN1 See p. 4.\xAF sat.\xAEX5 Smith, "
                                    "Cats.\xAF\r\n");
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; start < output.size(); start = end + 2) {
    end = output.find("\r\n", start);
    // Must stop the test here: npos + 2 wraps round to 1, and the loop would start over without
    // end.
    ASSERT_NE(end, std::string::npos) << "unended line";
    lines.push_back(output.substr(start, end - start));
  }
  // An empty section gives two empty lines, the one below its heading and the one that opens the
  // next section. The last section has no successor and so gives one.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "The cat[1] sat.", "", "Notes Series 1", "",
                       "1 See p. 4.", "", "Notes Series 2", "", "",
                       "Notes Series 3", "", "", "Bibliography #1", "",
                       " Smith, Cats.", "", "Bibliography #2", ""}));
}

// Past 32767, where a 16-bit counter would turn negative, and past 65535
// the numbers go on, every carry (9 to 10, 99 to 100, ...) gives the next
// number, and each series, whatever its reference's ending, counts apart.
TEST(Extractors, EightyFiveThousandFootnotesKeepCounting) {
  std::string document, references, entries[3];
  int next[3] = {1, 1, 1};
  const char *endings[3] = {"]", "a]", "b]"};
  for (int n = 1; n <= 85000; ++n) {
    // The test for 13 comes first, so 91, a multiple of both, goes to series 3. Series 2 gets the
    // remainder, 67254 of the 85000 notes, which takes it past 65535.
    int series = n % 13 == 0 ? 2 : n % 7 == 0 ? 0 : 1;
    // The note closes right after its series digit, so its entry is the bare number.
    document += "\xAE"
                "FN" +
                std::to_string(series + 1) + "\xAF";
    references += "[" + std::to_string(next[series]) + endings[series];
    // The number moves on here, after the reference above has used it; both must show the same
    // one.
    entries[series] += std::to_string(next[series]++) + "\r\n";
  }
  // The counter holds the next number to give, so above 65536 means that 65536 itself was given.
  // It guards the test's purpose should the count or the divisors change.
  ASSERT_GT(next[1], 65536); // series 2 is past 65535
  EXPECT_EQ(ConvertBytes(document),
            Output(references, entries[0], entries[1], entries[2]));
}

} // namespace
