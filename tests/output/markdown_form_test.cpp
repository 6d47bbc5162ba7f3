// The Markdown form, proved by its reader: pandoc's markdown reader gives
// back the document's text, runs of spaces and line ends aside, with each
// footnote a Note in its place and the bibliographies after it, and no
// element but paragraphs, headings, lists, strings, spaces, breaks and
// notes; its gfm reader finds the same notes. Skipped without pandoc or jq.
#include "support/run_program.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <random>

namespace {

using Names = std::vector<std::string>;

bool ReadersMissing() {
  return OutputOf("command -v pandoc").empty() ||
         OutputOf("command -v jq").empty();
}

#define REQUIRE_READERS()                                                      \
  if (ReadersMissing())                                                        \
  GTEST_SKIP() << "pandoc and jq read the Markdown here: apt-get install "     \
                  "pandoc jq"

// What pandoc's reader finds in the file: its whole text on one line, or
// its notes' texts, one per line (pandoc_text.jq).
std::string PandocText(const std::string &path, const std::string &reader,
                       bool notesOnly) {
  return OutputOf("pandoc -f " + reader + " -t json '" + path +
                  "' | jq -r --arg notes " + (notesOnly ? "yes" : "no") +
                  " -f '" VERBASCII_SOURCE_DIR "/tests/output/pandoc_text.jq'");
}

// Runs of spaces and line ends as one space, none at the ends or inside a
// note's brackets. A no-break space is text of its own: pandoc's smart
// typography may put one where the document has a space.
std::string Normalized(const std::string &text) {
  std::string out;
  for (char c : text) {
    bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (!space)
      out += c;
    else if (!out.empty() && out.back() != ' ')
      out += ' ';
  }
  if (!out.empty() && out.back() == ' ')
    out.pop_back();
  for (std::string tight : {"⟦ ", " ⟧"})
    for (std::size_t at; (at = out.find(tight)) != std::string::npos;)
      out.erase(at + (tight[0] == ' ' ? 0 : tight.size() - 1), 1);
  return out;
}

std::string Utf8(const std::string &cp437) {
  iconv_t convert = iconv_open("UTF-8", "CP437");
  std::string utf8(cp437.size() * 3 + 1, '\0');
  char *in = const_cast<char *>(cp437.data()), *out = utf8.data();
  std::size_t inLeft = cp437.size(), outLeft = utf8.size();
  iconv(convert, &in, &inLeft, &out, &outLeft);
  iconv_close(convert);
  utf8.resize(utf8.size() - outLeft);
  return utf8;
}

// The text of a note or an entry as its code holds it, inner codes out.
std::string WithoutCodes(const std::string &bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\xAE')
      i = bytes.find('\xAF', i);
    else
      text += bytes[i];
  return text;
}

// A document made of pieces, and what pandoc should read in its Markdown.
class Built {
public:
  // Running text: no code opens in it, and no end mark ends it.
  void Text(const std::string &bytes) {
    document_ += bytes;
    expected_ += Utf8(bytes);
  }
  void FormattingCode(const std::string &code) { document_ += code; }
  // A footnote of the series byte, its text as the code holds it.
  void Footnote(char series, const std::string &text) {
    document_ += "\xAE"
                 "FN" +
                 std::string(1, series) + text + "\xAF";
    std::string note =
        (series >= '1' && series <= '3' ? "" : "x") + WithoutCodes(text);
    if (series < '1' || series > '3')
      note[0] = series;
    expected_ += "⟦" + Utf8(note) + "⟧";
    notes_.push_back(Normalized(Utf8(note)));
  }
  void Entry(char kind, const std::string &text) {
    document_ += "\xAEX" + std::string(1, kind) + text + "\xAF";
    entries_[kind - '5'] += " " + Utf8(WithoutCodes(text));
  }
  const std::string &Document() const { return document_; }
  std::string Expected() const {
    std::string all = expected_;
    for (int list = 0; list < 2; ++list)
      if (!entries_[list].empty())
        all += " Bibliography #" + std::to_string(list + 1) + entries_[list];
    return Normalized(all);
  }
  std::string Notes() const {
    std::string all;
    for (const std::string &note : notes_)
      all += note + "\n";
    return all;
  }

private:
  std::string document_, expected_, entries_[2];
  Names notes_;
};

// Converts the document with --format=markdown and holds what each
// reader makes of it against what was built: the whole text, an element
// other than text, paragraphs, headings, lists and notes showing as «TYPE»
// (the document's own « is a letter), and the notes one by one.
void ExpectReadBack(const Built &built, const std::string &what) {
  ScratchDir dir;
  dir.Write("in.doc", built.Document());
  RunResult run = RunIn(
      dir, {.arguments = {"--format=markdown", "-o", "out.md", "in.doc"}});
  ASSERT_EQ(run.status, 0) << what << ": " << run.errors;
  std::string path = dir.PathOf("out.md");
  for (const char *reader : {"markdown", "gfm"}) {
    std::string read = Normalized(PandocText(path, reader, false));
    EXPECT_EQ(read, built.Expected()) << what << " (" << reader << ")"
                                      << "\n--- Markdown:\n"
                                      << dir.Read("out.md");
    std::string notes;
    for (const std::string &line : Lines(PandocText(path, reader, true)))
      notes += Normalized(line) + "\n";
    EXPECT_EQ(notes, built.Notes()) << what << " (" << reader << ", notes)";
  }
}

// Lines that pandoc would read as markup, were they not escaped.
const char *const HOSTILE[] = {
    "* item",
    "- item",
    "+ item",
    "1. one",
    "2) two",
    "12345. many",
    "A.  alpha",
    "i. roman",
    "iv) four",
    "#. hash",
    "(@) example",
    "(a) paren",
    "(@good) example",
    "> quote",
    ": definition",
    "~ definition",
    "% title",
    "| line | block |",
    "---",
    "===",
    "***",
    "- - -",
    "_ _ _",
    "```",
    "~~~ fence",
    "[x]: http://example.com",
    "[x]: <http://example.com> \"title\"",
    "- [ ] task",
    "<div>html</div>",
    "<http://example.com>",
    "<me@example.com>",
    "    four spaces",
    "\tA tab",
    "# heading",
    "## heading ##",
    "Heading {#id}",
    "$x^2$",
    "\\(math\\)",
    "$$display$$",
    "@cite",
    "[@cite, p. 4]",
    "^[inline note]",
    "[^1]",
    "[^1]: fake note",
    "text~sub~",
    "text^sup^",
    "**bold** __bold__",
    "*em* _em_",
    "~~strike~~",
    "`code`",
    "``co`de``",
    "\\emph{latex} \\\\",
    "&amp; &copy; &#65;",
    "it's \"quoted\"",
    "'single' \"double\"",
    "en--dash em---dash",
    "wait...",
    "a.b..c",
    "ends in a backslash\\",
    "two spaces at the end  ",
    "[link](url)",
    "![image](url)",
    "[span]{.class}",
    "::: div",
    "<!-- comment -->",
    "a_b_c snake_case",
    "2004. A year",
    "e.g. this",
    "1/2 and 50%",
    "a < b > c & d",
    "#hashtag C# F#",
    "www.example.com http://x.y",
    "see www.example.com/a or WWW.EXAMPLE.COM",
    "https://example.com/a?b=c ftp://example.com mailto:me@example.com",
    "(http://example.com) <www.example.com>",
    "i.Mr. Smith and ...Dr. Who",
    "x.e.g. this, xe.g. that, Ph.D. and M.D. too",
    "[x] done",
    "[ ] open",
    "[X]\tdone",
    "x :smile: y",
    "done!",
    "{} [] () <>",
    "| a | b |",
    "|---|---|",
    "----- -----",
    "+---+---+",
    "Term",
    "  : indented definition",
    "\\",
    "\\\\",
    "\\*",
    "*",
    "_",
    "`",
    "<",
    "&",
    "\"",
    "'",
    "--",
    "...",
};

struct Hostile {
  std::string what, line;
};

void PrintTo(const Hostile &row, std::ostream *out) { *out << row.what; }

std::vector<Hostile> HostileRows() {
  std::vector<Hostile> rows;
  for (const char *line : HOSTILE)
    rows.push_back({std::to_string(rows.size()) + " " + line, line});
  return rows;
}

class HostileLine : public testing::TestWithParam<Hostile> {};

// The line at a line's start and inside one, at the start of a note and on
// its second line, after a note's « series byte, in an entry of each list,
// after an entry's line ends, and after a reference; an empty note comes
// last before the lists, where it would take in their heading.
TEST_P(HostileLine, IsReadAsTextWherever) {
  REQUIRE_READERS();
  const std::string &line = GetParam().line;
  Built built;
  built.Text("Before\r\n" + line + "\r\nAfter ");
  built.Footnote('1', " " + line);
  built.Text(" and ");
  built.Footnote('2', " x\r\n" + line + "\r\ny");
  built.Text(" mid " + line + " end\r\n");
  built.Footnote('3', line);
  built.Text(line + "\r\n\r\n" + line + "\r\n");
  built.Footnote('\xAE', line);
  built.Footnote('1', "");
  built.Entry('5', " " + line);
  built.Entry('5', "\r\n\r\n  " + line);
  built.Entry('6', " " + line + "\r\n" + line);
  ExpectReadBack(built, GetParam().what);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileLine, testing::ValuesIn(HostileRows()),
                         NameFromWhat());

// Documents of random pieces: words, hostile lines and their fragments,
// characters scattered at random among markup's starts, line ends of every
// kind, blank lines, formatting codes, notes of every
// series (inner codes, line ends and an end mark in them) and entries.
// Thirty documents a block, ten blocks, run side by side.
class GeneratedDocuments : public testing::TestWithParam<int> {};

TEST_P(GeneratedDocuments, ReadBack) {
  REQUIRE_READERS();
  std::mt19937 random(1990 + GetParam());
  auto pick = [&](std::size_t n) { return random() % n; };
  const char *words[] = {"Verbatile", "text", "caf\x82", "gr\x81n", "a",
                         "\xCD\xCD",  "42",   "x",       "\xE1tre", "end."};
  const char *ends[] = {"\r\n", "\n", "\r", "\r\n\r\n", " "};
  const char *codes[] = {"\xAEK7\xAF",
                         "\xAE"
                         "B\xAF",
                         "\xAEP\xAEQ\xAFR\xAF",
                         "\xAE"
                         "FT10\xAF",
                         "\xAEX9 skipped\xAF"};
  for (int documents = 0; documents < 30; ++documents) {
    Built built;
    // Punctuation, letters, digits and line ends drawn one by one, and the
    // starts of what pandoc reads as markup.
    const std::string loose = "abcxyzABCMrDwe.:/-_*#[]()<>!&;'\"`~^|\\$@%+=?{}"
                              " \t0123456789\r\n\x82\xC4\xFF";
    const char *starts[] = {"www.", "http://", "e.g.", "Mr.", "i.",
                            "...",  "[x] ",    "- ",   "1. "};
    auto scattered = [&] {
      std::string text;
      for (std::size_t count = pick(24); count > 0; --count)
        text += pick(6) == 0 ? std::string(starts[pick(std::size(starts))])
                             : std::string(1, loose[pick(loose.size())]);
      return text;
    };
    auto fragment = [&] {
      switch (pick(5)) {
      case 0:
        return std::string(words[pick(10)]);
      case 4:
        return scattered();
      case 1:
        return std::string(HOSTILE[pick(std::size(HOSTILE))]);
      case 2: {
        std::string line = HOSTILE[pick(std::size(HOSTILE))];
        return line.substr(pick(line.size() + 1));
      }
      default:
        return std::string(ends[pick(5)]);
      }
    };
    for (int pieces = 1 + pick(30); pieces > 0; --pieces) {
      switch (pick(8)) {
      case 0:
        built.FormattingCode(codes[pick(5)]);
        break;
      case 1: {
        std::string text = " " + fragment() + fragment();
        if (pick(3) == 0)
          text += "\xAE"
                  "B\xAF" +
                  fragment();
        if (pick(8) == 0)
          text += "\x1A" + fragment();
        if (pick(6) == 0)
          text = pick(2) ? "" : "\r\n";
        built.Footnote("123x\xAE"[pick(5)], text);
        break;
      }
      case 2:
        built.Entry("56"[pick(2)], " " + fragment() + fragment());
        break;
      default:
        built.Text(fragment() + " ");
      }
    }
    ExpectReadBack(built, "document " + std::to_string(documents));
    if (HasFailure())
      return;
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, GeneratedDocuments, testing::Range(0, 10));

// pandoc's smart typography joins each of its abbreviations to the next
// word with a no-break space wherever its word starts: after a period or
// an escape within a longer word, or a letter that is not ASCII. Its own
// list, from its data files.
TEST(Markdown, NoAbbreviationOfPandocsIsJoinedToTheNextWord) {
  REQUIRE_READERS();
  std::vector<std::string> abbreviations =
      Lines(OutputOf("pandoc --print-default-data-file abbreviations"));
  ASSERT_GE(abbreviations.size(), 80u);
  Built built;
  for (const std::string &abbreviation : abbreviations)
    for (const char *before : {"", "i.", "...", "x.", "(", "\xC4", "\x82"})
      built.Text(before + abbreviation + " next\r\n");
  ExpectReadBack(built, "abbreviations");
}

// In a folder, each output is NAME.md; the form's words are taken in any
// case, and the dialog's form stays the text.
TEST(Markdown, AFolderOfOutputsIsNamedMd) {
  ScratchDir dir;
  dir.Write("a.doc", "A\xAE"
                     "FN1 note\xAF.\r\n");
  dir.Write("b.doc", "B\r\n");
  RunResult run = RunIn(dir, {.arguments = {"-q", "--format=MarkDown", "-d",
                                            "md", "a.doc", "b.doc"}});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(ScratchDir::NamesIn(dir.PathOf("md")), (Names{"a.md", "b.md"}));
  EXPECT_EQ(dir.Read("md/a.md"), "A[^1].\n\n\n[^1]: note\n");
  EXPECT_EQ(dir.Read("md/b.md"), "B\n");
  RunResult text = RunIn(dir, {.arguments = {"--format=text", "b.doc"}});
  EXPECT_EQ(text.screen, "B\n\nNotes Series 1\n\n\nNotes Series 2\n\n\n"
                         "Notes Series 3\n\n\nBibliography #1\n\n\n"
                         "Bibliography #2\n\n");
}

// Every line end is the form --eol asks for, the document's CR LF, lone LF
// and lone CR and the markup's alike; the text reads the same either way.
TEST(Markdown, LineEndsAreAllOfOneForm) {
  REQUIRE_READERS();
  ScratchDir dir;
  dir.Write("in.doc", "one\r\ntwo\nthree\rfour\xAE"
                      "FN1 a\r\nb\nc\rd\xAF\xAEX5 e\r\nf\xAF\r\n");
  for (const char *eol : {"lf", "crlf"}) {
    std::string out = std::string("out-") + eol + ".md";
    RunResult run = RunIn(
        dir, {.arguments = {"--format=markdown", std::string("--eol=") + eol,
                            "-o", out, "in.doc"}});
    ASSERT_EQ(run.status, 0) << run.errors;
    std::string bytes = dir.Read(out);
    std::size_t lfs = 0, crlfs = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] == '\n')
        ++lfs, crlfs += i > 0 && bytes[i - 1] == '\r';
    EXPECT_EQ(bytes.find('\r') == std::string::npos, eol[0] == 'l') << eol;
    EXPECT_EQ(crlfs, eol[0] == 'c' ? lfs : 0u) << Visible(bytes);
    EXPECT_EQ(Normalized(PandocText(dir.PathOf(out), "markdown", false)),
              "one two three four⟦a b c d⟧ Bibliography #1 e f")
        << Visible(bytes);
  }
}

} // namespace
