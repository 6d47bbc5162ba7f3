// A box of DOS-era disks, as an archivist converts it: files of other
// formats beside the documents, upper-case 8.3 names, base names that
// meet, a dry run, a log that is an inventory and a manifest that
// sha256sum checks.
#include "formats/format_fixtures.h"
#include "support/run_program.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace {

using namespace std::string_literals;

using Names = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string DOCUMENT = "Minutes\xAE"
                             "FN1 of the club\xAF.\r\n\x1A";

RunResult Command(const ScratchDir &dir, const Names &arguments) {
  return RunIn(dir, {.arguments = arguments});
}

std::string FixtureBytes(std::string_view name) {
  for (const FormatFixture &fixture : FormatFixtures())
    if (fixture.name == name)
      return fixture.bytes;
  ADD_FAILURE() << "no fixture " << name;
  return "";
}

Names SortedLines(const std::string &text) {
  Names lines = Lines(text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The lines of a run's standard error that tell a fate or a problem:
// those of the summary and the warnings left out.
Names FateLines(const std::string &errors) {
  Names fates;
  for (const std::string &line : SortedLines(errors))
    if (line.find(" converted, ") == std::string::npos &&
        line.find(" after the end mark ") == std::string::npos)
      fates.push_back(line);
  return fates;
}

// A DOS program's code: 7 control bytes that no word processor writes in
// its 16 (mov ah,9; mov dx,10Eh; int 21h; mov ax,4C01h; int 21h; and more;
// the 9 is a tab, which text has).
const std::string PROGRAM_CODE = "\xB4\x09\xBA\x0E\x01\xCD\x21\xB8\x01\x4C"
                                 "\xCD\x21\x05\x02\x03\x10";

// Prose of the time: accents, pilcrow and section sign, a tab, a form
// feed, a printer's ESC sequence, line art, and now and then an arrow.
std::string ProseOfTheTime(int arrows) {
  std::string prose;
  for (int i = 0; i < 80; ++i)
    prose += std::string(i < arrows ? "\x18 " : "") +
             "\x15 3 \x14 2: Caf\x82 cr\x88me, \x1B"
             "E\tbold\x1B"
             "F "
             "\xDA\xC4\xC4\xBF\r\n" +
             (i % 10 == 9 ? "\x0C" : "");
  return prose;
}

// Bytes that convert, yet say the file is probably no document, are
// warned of: on standard error, in the log, and in the summary's count. A
// program's control bytes are, from 8 and 1 in 200 of the text's bytes.
TEST(DosBox, StrayBytesAreWarnedOf) {
  REQUIRE_JQ();
  const std::string eight = "\x01\x02\x03\x04\x05\x06\x07\x08";
  const struct {
    const char *name;
    std::string bytes;
    const char *warning; // "" for none
  } cases[] = {
      {"PADDED.DOC", "Text\r\n" + std::string(122, '\x1A'), ""},
      {"ENDED.DOC", "Text\r\n\x1A", ""},
      {"NO_MARK.DOC", "Text\r\n", ""},
      {"TAIL.DOC",
       "Text\x1A\x1A"
       "old text\x1A\x1A",
       "8 bytes after the end mark were not converted"},
      {"ONE.DOC", std::string("Text\x1A\0", 6),
       "1 byte after the end mark was not converted"},
      {"NULS.DOC", std::string("Te\0x\0t\r\n", 8),
       "2 NUL bytes in the running text"},
      {"NOTE.DOC",
       std::string("Text\xAE"
                   "FN1 a\0b\xAF\r\n",
                   14),
       ""},
      {"TOOL.COM", PROGRAM_CODE + PROGRAM_CODE + PROGRAM_CODE + PROGRAM_CODE,
       "28 control bytes in the running text, as in a program"},
      {"SHORT.COM", PROGRAM_CODE, ""},
      {"EIGHT.COM", eight + std::string(1592, 'x'),
       "8 control bytes in the running text, as in a program"},
      {"LONGER.DOC", eight + std::string(1593, 'x'), ""},
      {"PROSE.DOC", ProseOfTheTime(12), ""},
  };
  ScratchDir dir;
  fs::create_directories(dir.PathOf("BOX"));
  Names expected;
  for (const auto &row : cases) {
    dir.Write("BOX/" + std::string(row.name), row.bytes);
    if (*row.warning != '\0')
      expected.push_back("verbascii: BOX/" + std::string(row.name) + ": " +
                         row.warning);
  }
  RunResult run = Command(dir, {"-r", "-d", "TEXT", "--log=run.log", "BOX"});
  EXPECT_EQ(run.status, 0) << run.errors;
  Names warnings;
  for (const std::string &line : SortedLines(run.errors))
    if (line.find(" converted, ") == std::string::npos)
      warnings.push_back(line);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(warnings, expected);
  EXPECT_NE(run.errors.find("12 converted, 0 failed, 0 skipped, 5 with "
                            "warnings in "),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(SortedLines(JqOf(dir.PathOf("run.log"),
                             "select(.warnings != []) | .input + \": \" + "
                             ".warnings[0]")),
            (Names{"\"BOX/EIGHT.COM: 8 control bytes in the running text, "
                   "as in a program\"",
                   "\"BOX/NULS.DOC: 2 NUL bytes in the running text\"",
                   "\"BOX/ONE.DOC: 1 byte after the end mark was not "
                   "converted\"",
                   "\"BOX/TAIL.DOC: 8 bytes after the end mark were not "
                   "converted\"",
                   "\"BOX/TOOL.COM: 28 control bytes in the running text, "
                   "as in a program\""}));
  RunResult verbose = Command(dir, {"-v", "-o", "t.txt", "BOX/TAIL.DOC"});
  EXPECT_EQ(verbose.errors,
            "verbascii: BOX/TAIL.DOC: 8 bytes after the end mark were not "
            "converted\nverbascii: BOX/TAIL.DOC -> t.txt\n");
}

// The files of one output name, in the order given: only a file converted
// takes the name, and the next document fails, saying how to keep both.
struct Meeting {
  const char *what;
  std::vector<std::pair<const char *, std::string>> files; // name, bytes
  Names fates;                                             // sorted
  int status;
};

void PrintTo(const Meeting &row, std::ostream *out) { *out << row.what; }

const Meeting MEETINGS[] = {
    {"a document before an image",
     {{"REPORT.DOC", DOCUMENT}, {"REPORT.PCX", FixtureBytes("LOGO.PCX")}},
     {"verbascii: BOX/REPORT.DOC -> TEXT/REPORT.txt",
      "verbascii: BOX/REPORT.PCX: not a Verbatile document (PCX image); not "
      "converted"},
     0},
    {"an archive before a document",
     {{"BACK0.ARC", FixtureBytes("BACK0.ARC")}, {"BACK0.DOC", DOCUMENT}},
     {"verbascii: BOX/BACK0.ARC: not a Verbatile document (ARC archive); not "
      "converted",
      "verbascii: BOX/BACK0.DOC -> TEXT/BACK0.txt"},
     0},
    {"two archives",
     {{"BACK0.ARC", FixtureBytes("BACK0.ARC")},
      {"BACK0.ZIP", "PK\x03\x04\x14\x00\x06\x00"}},
     {"verbascii: BOX/BACK0.ARC: not a Verbatile document (ARC archive); not "
      "converted",
      "verbascii: BOX/BACK0.ZIP: not a Verbatile document (Zip archive); not "
      "converted"},
     0},
    {"a document and its backup",
     {{"CHAP1.BAK", DOCUMENT}, {"CHAP1.DOC", DOCUMENT + "more"}},
     {"verbascii: BOX/CHAP1.BAK -> TEXT/CHAP1.txt",
      "verbascii: BOX/CHAP1.DOC: output TEXT/CHAP1.txt is already written "
      "from BOX/CHAP1.BAK; --keep-extension keeps both"},
     1},
    {"a program between two documents",
     {{"TOOL.COM", DOCUMENT},
      {"TOOL.EXE", FixtureBytes("EDIT.EXE")},
      {"TOOL.TXT", DOCUMENT}},
     {"verbascii: BOX/TOOL.COM -> TEXT/TOOL.txt",
      "verbascii: BOX/TOOL.EXE: not a Verbatile document (DOS executable); "
      "not converted",
      "verbascii: BOX/TOOL.TXT: output TEXT/TOOL.txt is already written from "
      "BOX/TOOL.COM; --keep-extension keeps both"},
     1},
};

class OutputNameMeeting : public testing::TestWithParam<Meeting> {};

// The same with one worker or many, and again with -n, which skips the
// converted file and tells the others as before.
TEST_P(OutputNameMeeting, OnlyAConvertedFileTakesTheName) {
  const Meeting &row = GetParam();
  for (const char *jobs : {"1", "4"}) {
    ScratchDir dir;
    fs::create_directories(dir.PathOf("BOX"));
    for (const auto &[name, bytes] : row.files)
      dir.Write("BOX/" + std::string(name), bytes);
    RunResult run = Command(dir, {"-v", "-j", jobs, "-r", "-d", "TEXT", "BOX"});
    EXPECT_EQ(run.status, row.status) << run.errors;
    EXPECT_EQ(FateLines(run.errors), row.fates) << jobs;
    RunResult again =
        Command(dir, {"-v", "-n", "-j", jobs, "-r", "-d", "TEXT", "BOX"});
    EXPECT_EQ(again.status, row.status) << again.errors;
    Names resumed = row.fates;
    for (std::string &fate : resumed)
      if (std::size_t arrow = fate.find(" -> "); arrow != std::string::npos)
        fate = fate.substr(0, arrow) + ": skipped, " + fate.substr(arrow + 4) +
               " exists";
    std::sort(resumed.begin(), resumed.end());
    EXPECT_EQ(FateLines(again.errors), resumed) << jobs;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, OutputNameMeeting, testing::ValuesIn(MEETINGS),
                         NameFromWhat());

// A file that cannot be read takes no name: the document after it
// converts, and it fails for what it is.
TEST(DosBox, AnUnreadableFileTakesNoName) {
  ScratchDir dir;
  chmod(dir.Path().c_str(), 0777);
  fs::create_directories(dir.PathOf("BOX"));
  chmod(dir.PathOf("BOX").c_str(), 0777);
  dir.Write("BOX/MEMO.BAK", DOCUMENT);
  dir.Write("BOX/MEMO.DOC", DOCUMENT);
  chmod(dir.PathOf("BOX/MEMO.BAK").c_str(), 0);
  RunResult run = RunIn(
      dir,
      {.arguments = {"-v", "-j", "1", "-r", "-d", "TEXT", "BOX"},
       .userSwitch = {"--reuid=65534", "--regid=65534", "--clear-groups"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(FateLines(run.errors),
            (Names{"verbascii: BOX/MEMO.BAK: Permission denied",
                   "verbascii: BOX/MEMO.DOC -> TEXT/MEMO.txt"}));
}

// --keep-extension keeps the whole base name, so that a document and its
// backup both convert, under names a rerun with -n finds again.
TEST(DosBox, KeepExtensionKeepsBoth) {
  ScratchDir dir;
  fs::create_directories(dir.PathOf("BOX"));
  dir.Write("BOX/CHAP1.DOC", DOCUMENT);
  dir.Write("BOX/CHAP1.BAK", DOCUMENT + "older");
  dir.Write("BOX/README", DOCUMENT);
  RunResult run =
      Command(dir, {"-q", "--keep-extension", "-r", "-d", "TEXT", "BOX"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(ScratchDir::NamesIn(dir.PathOf("TEXT")),
            (Names{"CHAP1.BAK.txt", "CHAP1.DOC.txt", "README.txt"}));
  RunResult again =
      Command(dir, {"-n", "--keep-extension", "-r", "-d", "TEXT", "BOX"});
  EXPECT_NE(again.errors.find("0 converted, 0 failed, 3 skipped"),
            std::string::npos)
      << again.errors;
  RunResult markdown =
      Command(dir, {"-q", "--keep-extension", "--format=markdown", "-d", "MD",
                    "BOX/CHAP1.DOC"});
  EXPECT_EQ(markdown.status, 0) << markdown.errors;
  EXPECT_EQ(ScratchDir::NamesIn(dir.PathOf("MD")), Names{"CHAP1.DOC.md"});
  RunResult alone = Command(dir, {"--keep-extension", "BOX/README"});
  EXPECT_EQ(alone.status, 2);
  EXPECT_EQ(alone.errors, "verbascii: --keep-extension needs -d\n"
                          "Try 'verbascii --help' for more information.\n");
}

// Globs against upper-case names: without --ignore-case nothing is taken
// and standard error says so; with it, as GNU tar's --ignore-case.
TEST(DosBox, IgnoreCaseMatchesUpperCaseNames) {
  ScratchDir dir;
  fs::create_directories(dir.PathOf("BOX/OLD"));
  dir.Write("BOX/CHAP1.DOC", DOCUMENT);
  dir.Write("BOX/CHAP2.DOC", DOCUMENT);
  dir.Write("BOX/PIC.PCX", FixtureBytes("LOGO.PCX"));
  dir.Write("BOX/OLD/CHAP0.DOC", DOCUMENT);
  RunResult none = Command(dir, {"--include=*.doc", "-r", "-d", "TEXT", "BOX"});
  EXPECT_EQ(none.status, 0);
  EXPECT_NE(none.errors.find("verbascii: --include took none of the 4 files "
                             "found; with --ignore-case it takes 3\n"),
            std::string::npos)
      << none.errors;
  RunResult taken = Command(dir, {"-v", "--ignore-case", "--include=*.doc",
                                  "--exclude-dir=old", "--exclude=chap2*", "-r",
                                  "-d", "TEXT", "BOX"});
  EXPECT_EQ(taken.status, 0) << taken.errors;
  EXPECT_EQ(FateLines(taken.errors),
            Names{"verbascii: BOX/CHAP1.DOC -> TEXT/CHAP1.txt"});
}

TEST(DosBox, PatternsThatCanNeverMatchAreUsageErrors) {
  const struct {
    Names options;
    const char *problem;
  } cases[] = {
      {{"--include=BOX/*.DOC"},
       "--include pattern 'BOX/*.DOC' holds a '/': it can never match a base "
       "name"},
      {{"--exclude="},
       "--exclude pattern '' is empty: it can never match a "
       "base name"},
      {{"--exclude-dir=a/b"},
       "--exclude-dir pattern 'a/b' holds a '/': it can never match a base "
       "name"},
  };
  for (const auto &row : cases) {
    ScratchDir dir;
    Names arguments = row.options;
    arguments.insert(arguments.end(), {"-r", "-d", "TEXT", "."});
    RunResult run = Command(dir, arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors, "verbascii: " + std::string(row.problem) +
                              "\nTry 'verbascii --help' for more "
                              "information.\n");
  }
}

// A mixed box: documents, other formats, meeting names, an output that
// is a link, a missing file.
void WriteMixedBox(const ScratchDir &dir) {
  fs::create_directories(dir.PathOf("BOX/DISK2"));
  fs::create_directories(dir.PathOf("TEXT/DISK2"));
  dir.Write("BOX/CHAP1.DOC", DOCUMENT);
  dir.Write("BOX/CHAP1.BAK", DOCUMENT);
  dir.Write("BOX/LOGO.PCX", FixtureBytes("LOGO.PCX"));
  dir.Write("BOX/LOGO.DOC", DOCUMENT);
  dir.Write("BOX/BUDGET.WK1", FixtureBytes("BUDGET.WK1"));
  dir.Write("BOX/DISK2/EDIT.EXE", FixtureBytes("EDIT.EXE"));
  dir.Write("BOX/DISK2/NOTES.DOC", DOCUMENT);
  dir.Write("BOX/DISK2/LINKED.DOC", DOCUMENT);
  dir.Write("BOX/DISK2/LINKED.ZIP", "PK\x03\x04\x14\x00\x06\x00");
  fs::create_symlink("elsewhere", dir.PathOf("TEXT/DISK2/LINKED.txt"));
}

// -q tells only what makes the status 1: a failure, and a FILE named that
// is no document; the files of other formats found, the warnings and the
// links go to -v and the log.
TEST(DosBox, QuietTellsOnlyWhatFails) {
  ScratchDir dir;
  WriteMixedBox(dir);
  dir.Write("BOX/NULS.DOC", std::string("Te\0xt\r\n", 7));
  fs::create_symlink("CHAP1.DOC", dir.PathOf("BOX/ALIAS.DOC"));
  dir.Write("SCAN.ZIP", "PK\x03\x04\x14\x00\x06\x00");
  RunResult quiet = Command(
      dir, {"-q", "-r", "-d", "TEXT", "--log=run.log", "BOX", "SCAN.ZIP"});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(SortedLines(quiet.errors),
            (Names{"verbascii: BOX/CHAP1.DOC: output TEXT/CHAP1.txt is "
                   "already written from BOX/CHAP1.BAK; --keep-extension "
                   "keeps both",
                   "verbascii: BOX/DISK2/LINKED.DOC: output "
                   "TEXT/DISK2/LINKED.txt is a symbolic link; not replaced",
                   "verbascii: SCAN.ZIP: not a Verbatile document (Zip "
                   "archive); not converted"}));
  EXPECT_EQ(Lines(dir.Read("run.log")).size(), 12u);
}

// The dry run's status is the real run's where the user may not write:
// an output folder that cannot be written fails its files, one under it
// that cannot be made fails its own, and a DIR that cannot be made ends
// the run before anything, both runs alike.
TEST(DosBox, TheDryRunFailsWhereTheRunCannotWrite) {
  ScratchDir dir;
  chmod(dir.Path().c_str(), 0777);
  fs::create_directories(dir.PathOf("BOX/DEEP"));
  dir.Write("BOX/A.DOC", DOCUMENT);
  dir.Write("BOX/DEEP/B.DOC", DOCUMENT);
  fs::create_directories(dir.PathOf("SHUT"));
  fs::create_directories(dir.PathOf("HALF/DEEP"));
  for (const char *folder : {"BOX", "BOX/DEEP", "HALF"})
    chmod(dir.PathOf(folder).c_str(), 0777);
  chmod(dir.PathOf("SHUT").c_str(), 0555);
  chmod(dir.PathOf("HALF/DEEP").c_str(), 0555);
  const Names nobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};
  const struct {
    const char *dir;
    Names dryLines; // on standard output
  } cases[] = {
      {"SHUT",
       {"BOX/A.DOC: SHUT/A.txt: Permission denied",
        "BOX/DEEP/B.DOC: SHUT/DEEP/B.txt: Permission denied"}},
      {"HALF",
       {"BOX/A.DOC -> HALF/A.txt",
        "BOX/DEEP/B.DOC: HALF/DEEP/B.txt: Permission denied"}},
      {"SHUT/NEW", {}},
  };
  for (const auto &row : cases) {
    RunResult dry =
        RunIn(dir, {.arguments = {"--dry-run", "-r", "-d", row.dir, "BOX"},
                    .userSwitch = nobody});
    RunResult real = RunIn(
        dir, {.arguments = {"-r", "-d", row.dir, "BOX"}, .userSwitch = nobody});
    EXPECT_EQ(real.status, 1) << row.dir << real.errors;
    EXPECT_EQ(dry.status, real.status) << row.dir;
    EXPECT_EQ(Lines(dry.screen), row.dryLines) << row.dir;
    if (row.dryLines.empty()) {
      EXPECT_EQ(dry.errors, "verbascii: SHUT/NEW: Permission denied\n");
      EXPECT_EQ(real.errors, dry.errors);
    }
  }
}

// The dry run reads first blocks only and tells every fate as the real
// run then reports it, in -v's words.
TEST(DosBox, TheDryRunTellsTheRealRunsFates) {
  ScratchDir dir;
  WriteMixedBox(dir);
  RunResult dry = Command(dir, {"--dry-run", "-r", "-d", "TEXT", "BOX"});
  RunResult real = Command(dir, {"-v", "-r", "-d", "TEXT", "BOX"});
  EXPECT_EQ(dry.status, real.status);
  EXPECT_EQ(real.status, 1);
  EXPECT_EQ(dry.errors, "");
  Names told;
  for (const std::string &line : SortedLines(dry.screen))
    told.push_back("verbascii: " + line);
  EXPECT_EQ(told, FateLines(real.errors)) << dry.screen;
  EXPECT_EQ(Lines(dry.screen).size(), 9u);
}

TEST(DosBox, TheDryRunReadsOneBlockAndWritesNothing) {
  ScratchDir dir, trace;
  fs::create_directories(dir.PathOf("BOX"));
  dir.Write("BOX/BIG.DOC", std::string(1 << 20, 'x'));
  RunResult dry =
      RunIn(dir, {.arguments = {"--dry-run", "-r", "-d", "TEXT", "BOX"},
                  .wrapper = {"strace", "-f", "-qq", "-e", "trace=read", "-o",
                              trace.PathOf("reads")}});
  EXPECT_EQ(dry.status, 0) << dry.errors;
  EXPECT_EQ(dry.screen, "BOX/BIG.DOC -> TEXT/BIG.txt\n");
  std::size_t blocks = 0;
  for (const std::string &line : Lines(trace.Read("reads")))
    blocks += line.find("\"xxxx") != std::string::npos;
  EXPECT_EQ(blocks, 1u);
  EXPECT_FALSE(dir.Has("TEXT"));
}

// Documents whose text begins with another format's signature are
// converted; real files of those formats, longer than one block, are left
// alone, the end of a PDF or GIF read with one pread beside the first block,
// in the dry run too.
TEST(DosBox, SignatureWordsInProseAreText) {
  ScratchDir dir, trace;
  fs::create_directories(dir.PathOf("BOX"));
  const std::string prose(300000, 'x');
  const Names starts = {"%PDF-1.4\r\n1 0 obj is where it begins\r\n",
                        "%!PS-Adobe-2.0\r\n", "{\\rtf1 opens\r\n",
                        "GIF87a\r\n"};
  for (std::size_t i = 0; i < starts.size(); ++i)
    dir.Write("BOX/PROSE" + std::to_string(i) + ".DOC",
              starts[i] + prose +
                  "\xAE"
                  "FN1 a note\xAF\r\n");
  dir.Write("BOX/REAL.PDF", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< >>\n" +
                                prose + "\nstartxref\n9\n%%EOF\n");
  dir.Write("BOX/REAL.GIF", "GIF89a\x01\0\x01\0\0\0\0\x2C"s + prose + ";");
  const Names dryArguments = {"--dry-run", "-r", "-d", "TEXT", "BOX"};
  RunResult dry =
      RunIn(dir, {.arguments = dryArguments,
                  .wrapper = {"strace", "-f", "-qq", "-e", "trace=pread64",
                              "-o", trace.PathOf("preads")}});
  EXPECT_EQ(dry.status, 0) << dry.errors;
  std::size_t ends = 0; // the dynamic loader's own preads aside
  for (const std::string &line : Lines(trace.Read("preads")))
    ends += line.find(", 1024, ") != std::string::npos;
  EXPECT_EQ(ends, 4u) << trace.Read("preads");
  RunResult run = Command(dir, {"-r", "-d", "TEXT", "BOX"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(ScratchDir::NamesIn(dir.PathOf("TEXT")),
            (Names{"PROSE0.txt", "PROSE1.txt", "PROSE2.txt", "PROSE3.txt"}));
  EXPECT_NE(run.errors.find("BOX/REAL.PDF: not a Verbatile document (PDF "
                            "document)"),
            std::string::npos)
      << run.errors;
  EXPECT_NE(run.errors.find("BOX/REAL.GIF: not a Verbatile document (GIF "
                            "image)"),
            std::string::npos);
  EXPECT_EQ(dir.Read("TEXT/PROSE3.txt").substr(0, 8), "GIF87a\nx");
}

// Every file read has its size and SHA-256 in the log, whatever its fate;
// a skipped one is not read, one that cannot be read has none.
TEST(DosBox, TheLogIsAnInventory) {
  REQUIRE_JQ();
  ScratchDir dir;
  WriteMixedBox(dir);
  dir.Write("TEXT/DISK2/NOTES.txt", "converted before");
  RunResult run = Command(dir, {"-q", "-n", "-r", "-d", "TEXT", "--log=run.log",
                                "BOX", "MISSING.DOC"});
  EXPECT_EQ(run.status, 1);
  std::map<std::string, std::string> digests;
  for (const std::string &line : Lines(JqOf(
           dir.PathOf("run.log"), "[.input, .status, (.bytes_in|tostring), "
                                  ".sha256_in // \"none\"] | join(\" \")"))) {
    std::string unquoted = line.substr(1, line.size() - 2);
    digests[unquoted.substr(0, unquoted.find(' '))] = unquoted;
  }
  ASSERT_EQ(digests.size(), 10u) << dir.Read("run.log");
  for (const char *input :
       {"BOX/CHAP1.BAK", "BOX/CHAP1.DOC", "BOX/LOGO.PCX", "BOX/LOGO.DOC",
        "BOX/BUDGET.WK1", "BOX/DISK2/EDIT.EXE", "BOX/DISK2/LINKED.DOC",
        "BOX/DISK2/LINKED.ZIP"}) {
    std::string sum = OutputOf("sha256sum '" + dir.PathOf(input) + "'");
    std::string line = digests[input];
    EXPECT_NE(line.find(" " + std::to_string(fs::file_size(dir.PathOf(input))) +
                        " " + sum.substr(0, 64)),
              std::string::npos)
        << line;
  }
  EXPECT_EQ(digests["BOX/DISK2/NOTES.DOC"],
            "BOX/DISK2/NOTES.DOC skipped null none");
  EXPECT_EQ(digests["MISSING.DOC"], "MISSING.DOC failed null none");
}

// The manifest lists each output as sha256sum does, and sha256sum checks
// it, whatever bytes the names hold.
TEST(DosBox, TheManifestIsCheckedBySha256sum) {
  ScratchDir dir;
  fs::create_directories(dir.PathOf("BOX"));
  const Names names = {"WITH SPACE.DOC", "BACK\\SLASH.DOC", "NEW\nLINE.DOC",
                       "CAF\xC9.DOC",    "RETURN\r.DOC",    "PLAIN.DOC"};
  for (const std::string &name : names)
    dir.Write("BOX/" + name, DOCUMENT + name);
  dir.Write("BOX/LOGO.PCX", FixtureBytes("LOGO.PCX"));
  RunResult run = Command(dir, {"-q", "-r", "-d", "TEXT", "--manifest=sums",
                                "--log=run.log", "BOX"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(Lines(dir.Read("sums")).size(), names.size());
  std::string check = OutputOf("cd '" + dir.Path() +
                               "' && sha256sum --strict -c sums 2>&1; "
                               "echo status $?");
  EXPECT_NE(check.find("status 0"), std::string::npos) << check;
  EXPECT_EQ(std::count(check.begin(), check.end(), '\n'),
            static_cast<long>(names.size() + 1))
      << check;
  dir.Write("TEXT/PLAIN.txt", "changed");
  std::string changed = OutputOf("cd '" + dir.Path() +
                                 "' && sha256sum --quiet -c sums 2>&1; "
                                 "echo status $?");
  EXPECT_NE(changed.find("TEXT/PLAIN.txt: FAILED"), std::string::npos)
      << changed;
  RunResult inside = Command(
      dir, {"-q", "-n", "-r", "-d", "TEXT", "--manifest=BOX/sums", "BOX"});
  EXPECT_EQ(inside.status, 0) << inside.errors;
  RunResult again =
      Command(dir, {"-q", "-r", "-d", "TEXT", "--manifest=BOX/sums", "BOX"});
  EXPECT_EQ(again.status, 0) << again.errors;
  EXPECT_FALSE(dir.Has("TEXT/sums.txt")); // the walk passes over it
  RunResult single =
      Command(dir, {"-o", "one.txt", "--manifest=one.sums", "BOX/PLAIN.DOC"});
  EXPECT_EQ(single.status, 0) << single.errors;
  EXPECT_EQ(OutputOf("cd '" + dir.Path() +
                     "' && sha256sum --strict -c "
                     "one.sums"),
            "one.txt: OK\n");
}

} // namespace
