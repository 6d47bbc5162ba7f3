// The command-line mode, through the built program: the same conversion as
// the dialog, UTF-8 and LF by default, -o written atomically, failures and
// usage errors as a Unix tool reports them.
#include "command_line/command_options.h"
#include "output/text_stream.h"
#include "support/run_program.h"
#include "support/tmpfs.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// The literal is cut after \xAE where F follows, because a hex escape takes in each hex digit it
// meets: "\xAEFN1" would be read as the one escape \xAEF. Before K7 and X5 no cut is needed, as K
// and X are not hex digits. The same cuts return in the tables below.
const std::string DOCUMENT =
    "The\xAEK7\xAF cat\xAE"
    "FN1 See p. 4.\xAF sat.\xAEX5 Smith, Cats.\xAF\r\n";

// Runs the program in the scratch directory with the given arguments. The input is handed over as
// the dialog's bytes and reaches the program on standard input, so a test that names no "-" can
// leave it empty.
RunResult Command(const ScratchDir &dir, const Names &arguments,
                  std::string input = "") {
  return RunIn(dir, {.dialog = input, .arguments = arguments});
}

// What the dialog's bytes become by default: CP437 through iconv into
// UTF-8, each CR LF pair then LF.
std::string Utf8WithLf(const std::string &cp437) {
  // This is the expected side of the comparison, so it goes straight to the system's iconv and
  // shares no code with the program's own conversion.
  iconv_t convert = iconv_open("UTF-8", "CP437");
  // Three bytes a character are enough: the characters of CP437 lie below U+10000, where UTF-8
  // needs at most three. The text is cut to its real length once iconv has run.
  std::string utf8(cp437.size() * 3, '\0');
  char *in = const_cast<char *>(cp437.data()), *out = utf8.data();
  std::size_t inLeft = cp437.size(), outLeft = utf8.size();
  iconv(convert, &in, &inLeft, &out, &outLeft);
  iconv_close(convert);
  // iconv lowers outLeft by what it wrote, so the difference is the length of the text. Two bytes
  // of line art give a buffer of 6 with 0 left, two letters one with 4 left, which leaves 2.
  utf8.resize(utf8.size() - outLeft);
  std::string joined;
  // Drops a CR only when an LF comes right after it. In "a\r\r\n" the first CR is followed by
  // another CR and stays, the second goes, and "a\r\n" is left. The bounds check comes before the
  // look ahead, so a CR that ends the text is kept.
  for (std::size_t i = 0; i < utf8.size(); ++i)
    if (!(utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n'))
      joined += utf8[i];
  return joined;
}

// One row of the conversion test. The bytes are the input file as it stands on the disk, and may
// hold any value, NUL included, since they are kept in a std::string.
struct Document {
  // Names the row in the test's name and in failure messages, so two rows of the table need
  // different words.
  const char *what;
  std::string bytes;
  // Without the "verbascii: in.doc: " in front and the newline behind, which the test adds. Empty
  // means that standard error must stay empty too.
  std::string warning = ""; // what the command line says of it
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Document. Without it a failure would dump the row's raw bytes, some of them several buffers
// long.
void PrintTo(const Document &row, std::ostream *out) { *out << row.what; }

// Gives 127 bytes and a line end: the 128 values from 0x80 to 0xFF less 0xAE, which would turn the
// rest into a code. 0xAF stays in, as a closing mark with nothing open.
std::string AllHighBytes() {
  std::string bytes;
  // The counter is an int because a byte-sized one could not pass 0xFF, and the loop would not
  // end.
  for (int byte = 0x80; byte <= 0xFF; ++byte)
    if (byte != 0xAE) // opens a code
      bytes += static_cast<char>(byte);
  return bytes + "\r\n";
}

// DOCUMENT must stay defined above this table, since objects of one source file are initialised in
// the order they are written. The row with the end mark has 0x1A twice: the one inside the note is
// text, the one outside ends the document, and "gone\r\n" after it makes the 6 bytes of the
// warning. In the rows built on STREAM_BUFFER_SIZE, one byte less than a buffer puts the next
// byte, a CR or a high byte, in the buffer's last place, and its successor in the following one.
const Document DOCUMENTS[] = {
    {"worked example", DOCUMENT},
    {"notes of every kind",
     "a\xAE"
     "FN1 one\xAF b\xAE"
     "FN2 two\xAF c\xAE"
     "fn3 three\xAF d\xAE"
     "FNx other\xAF\xAEX5 first\xAF\xAEx6 second\r\nline\xAF end\r\n"},
    {"end mark in text and in a note",
     "kept\xAE"
     "FN1 a\x1A"
     "b\xAF more\x1A"
     "gone\r\n",
     "6 bytes after the end mark were not converted"},
    {"every byte above 0x7F", AllHighBytes()},
    {"lone CR and LF, CR at the end", "a\rb\nc\r\n\r\rd\r"},
    {"code left open at the end",
     "text\xAE"
     "FN1 never closed",
     "the document ends inside a code"},
    {"empty document", ""},
    // The output's first flush comes after exactly one buffer of bytes.
    {"CR LF split between two flushes",
     std::string(STREAM_BUFFER_SIZE - 1, 'x') + "\r\n" +
         std::string(STREAM_BUFFER_SIZE - 1, 'y') + "\ry\r"},
    {"high byte last in a flush", std::string(STREAM_BUFFER_SIZE - 1, 'x') +
                                      "\xDB\xB0" +
                                      std::string(STREAM_BUFFER_SIZE, '\x80')},
    // Each buffer's UTF-8 form is three buffers long.
    {"line art over several buffers",
     std::string(4 * STREAM_BUFFER_SIZE, '\xB0') + "\r\n"},
};

class SameConversion : public testing::TestWithParam<Document> {};

// Four runs over one input: raw and default, each to standard output and to a file. A fault that
// lies only in one way of writing thus shows as a difference between runs that should agree.
TEST_P(SameConversion, RawIsTheDialogsBytesAndDefaultIsUtf8WithLf) {
  const Document &row = GetParam();
  // The reference for all four runs: the raw ones must equal it, the default ones must equal it
  // after Utf8WithLf.
  std::string dialog = ConvertBytes(row.bytes);
  ScratchDir dir;
  dir.Write("in.doc", row.bytes);
  RunResult raw = Command(dir, {"--raw", "in.doc"});
  EXPECT_EQ(raw.status, 0) << raw.errors;
  EXPECT_EQ(Visible(raw.screen), Visible(dialog));
  // The raw file has to be read before the last run, which writes out.txt again. That last run
  // therefore also covers replacing an output that exists.
  RunResult rawFile = Command(dir, {"--raw", "-o", "out.txt", "in.doc"});
  EXPECT_EQ(rawFile.status, 0) << rawFile.errors;
  EXPECT_EQ(Visible(dir.Read("out.txt")), Visible(dialog));
  RunResult plain = Command(dir, {"in.doc"});
  EXPECT_EQ(plain.status, 0) << plain.errors;
  // A warning goes to standard error and leaves the status at 0: damaged input is still converted.
  // An exact comparison also catches a warning given twice.
  EXPECT_EQ(plain.errors, row.warning.empty()
                              ? ""
                              : "verbascii: in.doc: " + row.warning + "\n");
  EXPECT_EQ(Visible(plain.screen), Visible(Utf8WithLf(dialog)));
  RunResult plainFile = Command(dir, {"-o", "out.txt", "in.doc"});
  EXPECT_EQ(plainFile.status, 0) << plainFile.errors;
  EXPECT_EQ(Visible(dir.Read("out.txt")), Visible(Utf8WithLf(dialog)));
  // The full list of names shows up a temporary file left by either of the runs with -o.
  EXPECT_EQ(dir.Names(), (Names{"in.doc", "out.txt"})) << "files were left";
}

INSTANTIATE_TEST_SUITE_P(Documents, SameConversion,
                         testing::ValuesIn(DOCUMENTS), NameFromWhat());

// The physical end inside any kind of code is mended and said once; an end
// mark, which ends the document between codes only, is no damage, though
// what follows it is not converted.
const std::string DAMAGED = "the document ends inside a code";

// The rows cut a document at different depths: right after the opening mark, within the code's
// letters, within a note, and within a code that holds another. In the row with K7 and K8 the
// inner code is closed and the outer is not, which still counts as damage.
TEST(CommandLine, DocumentEndingInsideACodeIsWarnedOfOnce) {
  // In the row with the end mark first, the count takes in the opening mark: 1 byte of 0xAE and 22
  // of "FN1 after the end mark" make 23. The code left open there brings no second warning, as the
  // document had already ended. In the last row 0x1A stands inside a closed note and is no end.
  const struct {
    std::string bytes;
    std::string warning;
  } cases[] = {
      {"a\xAE", DAMAGED},
      {"a\xAE"
       "F",
       DAMAGED},
      {"a\xAE"
       "FN",
       DAMAGED},
      {"a\xAE"
       "FN1 note \xAE"
       "K7",
       DAMAGED},
      {"a\xAE"
       "X5 entry",
       DAMAGED},
      {"a\xAE"
       "K7 \xAE"
       "K8\xAF",
       DAMAGED},
      {"a\xAE"
       "FN1 one\xAF \xAE"
       "FN1 two",
       DAMAGED},
      {"a\xAE"
       "FN1 note\xAF",
       ""},
      {"a\x1A\xAE"
       "FN1 after the end mark",
       "23 bytes after the end mark were not converted"},
      {"a\xAE"
       "FN1 \x1A is no end here\xAF",
       ""},
  };
  for (const auto &row : cases) {
    ScratchDir dir;
    dir.Write("in.doc", row.bytes);
    RunResult run = Command(dir, {"in.doc"});
    EXPECT_EQ(run.status, 0) << Visible(row.bytes);
    EXPECT_EQ(run.errors, row.warning.empty()
                              ? ""
                              : "verbascii: in.doc: " + row.warning + "\n")
        << Visible(row.bytes);
  }
}

TEST(CommandLine, DashReadsStandardInput) {
  ScratchDir dir;
  // With --raw the output can be compared to the dialog's bytes directly, with no character set or
  // line end in between.
  RunResult run = Command(dir, {"--raw", "-"}, DOCUMENT);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.screen, ConvertBytes(DOCUMENT));
}

// As to pandoc and curl, -o - is standard output, not a file named "-".
TEST(CommandLine, DashAsOutputIsStandardOutput) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  // The first run reads in.doc and the second standard input. Both get DOCUMENT there, so one
  // expected text serves for the two.
  for (const Names &arguments : {Names{"--raw", "-o", "-", "in.doc"},
                                 Names{"--raw", "--output=-", "-"}}) {
    RunResult run = Command(dir, arguments, DOCUMENT);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.screen, ConvertBytes(DOCUMENT));
    // A file called "-" would show up in this list.
    EXPECT_EQ(dir.Names(), Names{"in.doc"});
  }
}

// As cat does: each output complete with its own note lists, in order; a
// FILE that cannot be read is reported and the others still converted.
TEST(CommandLine, SeveralFilesFollowEachOtherAndAFailureIsOnlyTheirs) {
  ScratchDir dir;
  dir.Write("a.doc", "first\xAE"
                     "FN1 a\xAF\r\n");
  dir.Write("b.doc", "second\xAE"
                     "FN1 b\xAF\r\n");
  fs::create_directory(dir.PathOf("folder"));
  RunResult run =
      Command(dir, {"--raw", "a.doc", "missing.doc", "folder", "b.doc"});
  // One failed file is enough for status 1, though the other two were converted.
  EXPECT_EQ(run.status, 1);
  // Two separate conversions joined, not one of the joined input: that would gather both notes
  // into a single list at the end.
  EXPECT_EQ(run.screen, ConvertBytes("first\xAE"
                                     "FN1 a\xAF\r\n") +
                            ConvertBytes("second\xAE"
                                         "FN1 b\xAF\r\n"));
  EXPECT_EQ(run.errors, "verbascii: missing.doc: No such file or directory\n"
                        "verbascii: folder: Is a directory\n");
}

TEST(CommandLine, OutputReplacesAnExistingFileAndKeepsItsMode) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  // Far longer than the new text, so that writing over the old file without cutting it would leave
  // a tail of o's.
  dir.Write("out.txt", std::string(100000, 'o'));
  // 0640 differs from the 0644 that a new file gets under the common umask 022, so a mode that was
  // not carried over would be noticed there.
  chmod(dir.PathOf("out.txt").c_str(), 0640);
  RunResult run = Command(dir, {"--output=out.txt", "in.doc"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(dir.Read("out.txt"), Utf8WithLf(ConvertBytes(DOCUMENT)));
  EXPECT_EQ(fs::status(dir.PathOf("out.txt")).permissions(), fs::perms(0640));
  RunResult fresh = Command(dir, {"-o", "new.txt", "in.doc"});
  EXPECT_EQ(fresh.status, 0) << fresh.errors;
  // The umask can be read through this call only by setting it, so it is set to 0 and put back at
  // once. With 022 the new file must have 0666 & ~022, which is 0644: the mode of an ordinary new
  // file, not the narrower one that temporary files often get.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status(dir.PathOf("new.txt")).permissions(),
            fs::perms(0666 & ~mask));
  EXPECT_EQ(dir.Names(), (Names{"in.doc", "new.txt", "out.txt"}));
}

// A link to the output is kept; the file it leads to is replaced.
TEST(CommandLine, OutputThroughALinkReplacesTheLinkedFile) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  dir.Write("real.txt", "old");
  // The target is relative and so is looked up from the link's own directory.
  fs::create_symlink("real.txt", dir.PathOf("link.txt"));
  RunResult run = Command(dir, {"-o", "link.txt", "in.doc"});
  EXPECT_EQ(run.status, 0) << run.errors;
  // is_symlink looks at the name itself and does not follow it. Reading real.txt next shows that
  // the text went to the target.
  EXPECT_TRUE(fs::is_symlink(dir.PathOf("link.txt")));
  EXPECT_EQ(dir.Read("real.txt"), Utf8WithLf(ConvertBytes(DOCUMENT)));
}

// A device is written as it is, never replaced by a file.
TEST(CommandLine, OutputToADeviceIsWrittenInPlace) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  RunResult run = Command(dir, {"-o", "/dev/null", "in.doc"});
  EXPECT_EQ(run.status, 0) << run.errors;
  // A rename over the name would leave a regular file here. The status alone would not tell, as
  // that would count as success.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // Writes to /dev/full fail with ENOSPC, so this shows that an error on a device reaches the
  // status and names the output.
  RunResult full = Command(dir, {"-o", "/dev/full", "in.doc"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.errors, "verbascii: /dev/full: No space left on device\n");
}

TEST(CommandLine, FullDiskLeavesTheOldOutputWholeAndNothingNew) {
  // The output gets a file system of its own, while the input lies elsewhere and takes up none of
  // the 64 KB.
  Tmpfs small("size=64k");
  // The limit holds only on the mounted file system, so the test cannot go on without it.
  REQUIRE_MOUNTED(small);
  small.Dir().Write("out.txt", "the old text");
  ScratchDir dir;
  // The converted text must be larger than the 64 KB of the file system, otherwise the run
  // succeeds. Keep the count well above that if the limit is raised.
  dir.Write("in.doc", BigDocument(4000));
  std::string output = small.Dir().PathOf("out.txt");
  RunResult run = Command(dir, {"-o", output, "in.doc"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "verbascii: " + output + ": No space left on device\n");
  // The old text can survive only if the new one is completed elsewhere before it takes over the
  // name. The list of names then shows that the unfinished file is gone as well.
  EXPECT_EQ(small.Dir().Read("out.txt"), "the old text");
  EXPECT_EQ(small.Dir().Names(), (Names{"out.txt"}));
  EXPECT_EQ(dir.Names(), (Names{"in.doc"}));
}

// By its name, or by a name that reaches it once it is open: refused
// before anything is written.
TEST(CommandLine, OutputThatIsTheInputIsRefused) {
  for (const char *output :
       {"in.doc", "./in.doc", "hard.doc", "soft.doc", "/dev/fd/3"}) {
    ScratchDir dir;
    dir.Write("in.doc", DOCUMENT);
    fs::create_hard_link(dir.PathOf("in.doc"), dir.PathOf("hard.doc"));
    fs::create_symlink("in.doc", dir.PathOf("soft.doc"));
    RunResult run = Command(dir, {"-o", output, "in.doc"});
    EXPECT_EQ(run.status, 1) << output;
    EXPECT_EQ(run.errors, "verbascii: in.doc: input file is output file\n")
        << output;
    // Opening the output with truncation before the check would already have emptied the input,
    // whatever the message says.
    EXPECT_EQ(dir.Read("in.doc"), DOCUMENT) << output;
    EXPECT_EQ(dir.Names(), (Names{"hard.doc", "in.doc", "soft.doc"})) << output;
  }
}

struct Usage {
  const char *what;
  Names arguments;
  // It ends before the newline; the test adds the hint line that follows.
  std::string problem; // the first line, after "verbascii: "
};

void PrintTo(const Usage &row, std::ostream *out) { *out << row.what; }

// In "--out=x" the word begins both --output and --output-dir, so it is refused, while "--output="
// matches one of them in full and gets as far as the check for an empty name. The control bytes in
// a character set's name come back in shell quoting, so ESC and BEL are printed as visible
// characters. The rows on --log compare files, not spellings: ./in.doc is in.doc, /proc/self/fd/1
// is standard output, and in.txt is refused before it exists because -d would create it.
const Usage USAGES[] = {
    {"unknown option",
     {"--frobnicate", "in.doc"},
     "unrecognized option '--frobnicate'"},
    {"unknown short option", {"-x", "in.doc"}, "invalid option -- 'x'"},
    {"missing argument",
     {"in.doc", "-o"},
     "option requires an argument -- 'o'"},
    {"output with two files",
     {"-o", "out.txt", "a.doc", "b.doc"},
     "-o takes exactly one FILE"},
    {"no file", {"--raw"}, "missing file operand"},
    {"unknown charset",
     {"-e", "NO-SUCH-SET", "in.doc"},
     "unknown character set 'NO-SUCH-SET'"},
    {"bad line end",
     {"--eol=cr", "in.doc"},
     "invalid line end 'cr' (choose lf or crlf)"},
    {"jobs without a directory",
     {"-j", "2", "in.doc"},
     "-j greater than 1 needs -d"},
    {"bad jobs",
     {"-d", "out", "-j", "0", "in.doc"},
     "invalid number of jobs '0'"},
    {"directory and output",
     {"-d", "out", "-o", "x.txt", "in.doc"},
     "-o cannot be combined with -d"},
    {"directory and standard input",
     {"-d", "out", "-"},
     "-d cannot convert standard input"},
    {"no clobber without a directory", {"-n", "in.doc"}, "-n needs -d"},
    {"quiet without a directory", {"-q", "in.doc"}, "-q needs -d"},
    {"names from a file and operands",
     {"--files0-from=list", "in.doc"},
     "extra operand 'in.doc': file operands cannot be combined with "
     "--files0-from"},
    {"empty output", {"-o", "", "in.doc"}, "option -o needs a name, not ''"},
    {"empty long output",
     {"--output=", "in.doc"},
     "option -o needs a name, not ''"},
    {"empty directory", {"-d", "", "in.doc"}, "option -d needs a name, not ''"},
    {"empty long directory",
     {"--output-dir=", "in.doc"},
     "option -d needs a name, not ''"},
    {"empty charset",
     {"-e", "", "in.doc"},
     "option -e needs a character set, not ''"},
    {"UTF-8",
     {"-e", "UTF-8", "in.doc"},
     "'UTF-8' is not a character set of one byte per character"},
    {"UTF-16",
     {"-e", "utf-16", "in.doc"},
     "'utf-16' is not a character set of one byte per character"},
    {"UTF-32",
     {"-e", "UTF-32", "in.doc"},
     "'UTF-32' is not a character set of one byte per character"},
    {"UTF-7",
     {"-e", "UTF-7", "in.doc"},
     "'UTF-7' is not a character set of one byte per character"},
    {"GB18030",
     {"-e", "GB18030", "in.doc"},
     "'GB18030' is not a character set of one byte per character"},
    {"BIG5",
     {"-e", "BIG5", "in.doc"},
     "'BIG5' is not a character set of one byte per character"},
    {"SHIFT_JIS",
     {"-e", "SHIFT_JIS", "in.doc"},
     "'SHIFT_JIS' is not a character set of one byte per character"},
    {"ISO-2022-JP",
     {"-e", "ISO-2022-JP", "in.doc"},
     "'ISO-2022-JP' is not a character set of one byte per character"},
    {"charset with a control byte",
     {"-e", "X\033]0;t\a", "in.doc"},
     "unknown character set 'X'$'\\033'']0;t'$'\\a'"},
    {"ambiguous abbreviation",
     {"--out=x", "in.doc"},
     "option '--out=x' is ambiguous; possibilities: '--output' "
     "'--output-dir'"},
    {"raw Markdown",
     {"--raw", "--format=markdown", "in.doc"},
     "--raw cannot be combined with --format=markdown"},
    {"unknown form",
     {"--format=html", "in.doc"},
     "invalid format 'html' (choose text or markdown)"},
    {"empty list of names",
     {"--files0-from=", "-d", "out"},
     "option --files0-from needs a name, not ''"},
    {"log on the standard output that -o - writes",
     {"-o", "-", "--log=-", "in.doc"},
     "--log=- needs -d or -o: standard output holds the text"},
    {"log that is the input",
     {"-d", "out", "in.doc", "--log=in.doc"},
     "the log in.doc is the input in.doc"},
    {"log that is the input, text on standard output",
     {"in.doc", "--log=./in.doc"},
     "the log ./in.doc is the input in.doc"},
    {"log that is the output of -o",
     {"-o", "out.txt", "in.doc", "--log=out.txt"},
     "the log out.txt is the output out.txt"},
    {"log that is a planned output of -d",
     {"-d", ".", "in.doc", "--log=in.txt"},
     "the log in.txt is the output ./in.txt"},
    {"log that is the standard output holding the text",
     {"in.doc", "--log=/dev/stdout"},
     "the log /dev/stdout is standard output, which holds the text"},
    {"log that is standard output by its descriptor",
     {"in.doc", "--log=/proc/self/fd/1"},
     "the log /proc/self/fd/1 is standard output, which holds the text"},
    {"log that is the standard output of -o -",
     {"-o", "-", "in.doc", "--log=/dev/stdout"},
     "the log /dev/stdout is standard output, which holds the text"},
};

class UsageError : public testing::TestWithParam<Usage> {};

TEST_P(UsageError, OneLineAndTheHintWithStatus2) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  RunResult run = Command(dir, GetParam().arguments);
  // Status 2 keeps a wrong command line apart from status 1, which means that a file could not be
  // read or written.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "verbascii: " + GetParam().problem +
                            "\nTry 'verbascii --help' for more information.\n");
  EXPECT_EQ(run.screen, "");
  // The arguments must be judged before anything is created: no "out" directory, no output and no
  // log may appear. The next check covers the rows that give in.doc as the log, where opening it
  // for writing would destroy the input.
  EXPECT_EQ(dir.Names(), (Names{"in.doc"}));
  EXPECT_EQ(dir.Read("in.doc"), DOCUMENT);
}

INSTANTIATE_TEST_SUITE_P(Rows, UsageError, testing::ValuesIn(USAGES),
                         NameFromWhat());

TEST(CommandLine, HelpAndVersion) {
  ScratchDir dir;
  RunResult help = Command(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.screen.starts_with("Usage: verbascii")) << help.screen;
  EXPECT_NE(help.screen.find("--files0-from=F"), std::string::npos);
  EXPECT_NE(help.screen.find("--list-encodings"), std::string::npos);
  RunResult version = Command(dir, {"-V"});
  EXPECT_EQ(version.status, 0);
  // Compared in full, so a new version number or any other change of this text has to be made here
  // too.
  EXPECT_EQ(version.screen,
            "verbascii 1.1\n"
            "Copyright (C) 2026 The verbascii developers.\n"
            "License GPLv3+: GNU GPL version 3 or later "
            "<https://gnu.org/licenses/gpl.html>.\n"
            "This is free software: you are free to change and redistribute "
            "it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n");
}

// Every set listed is taken by -e; the multibyte ones are not listed.
TEST(CommandLine, ListedEncodingsAreTheSingleByteSets) {
  ScratchDir dir;
  dir.Write("in.doc", "\xD5\r\n");
  RunResult list = Command(dir, {"--list-encodings"});
  ASSERT_EQ(list.status, 0) << list.errors;
  std::istringstream lines(list.screen);
  Names sets;
  for (std::string line; std::getline(lines, line);)
    sets.push_back(line);
  EXPECT_TRUE(std::is_sorted(sets.begin(), sets.end()));
  // A count of exactly 1 also rules out a set that is listed twice.
  for (const char *wanted : {"CP437", "CP850", "ISO-8859-1", "KOI8-R"})
    EXPECT_EQ(std::count(sets.begin(), sets.end(), wanted), 1) << wanted;
  for (const char *multibyte : {"UTF-8", "UTF-16", "GB18030", "SHIFT_JIS"})
    EXPECT_EQ(std::count(sets.begin(), sets.end(), multibyte), 0) << multibyte;
  // Each check starts the program anew, so only every 97th set is tried: a list of 1000 would take
  // 11 runs, at indexes 0, 97 and so on to 970.
  for (std::size_t i = 0; i < sets.size(); i += 97) {
    RunResult run = Command(dir, {"-e", sets[i], "in.doc"});
    EXPECT_EQ(run.status, 0) << sets[i] << ": " << run.errors;
  }
}

// The program's own words in any case; single-byte sets are taken.
TEST(CommandLine, WordsInAnyCaseAndSingleByteSets) {
  ScratchDir dir;
  dir.Write("in.doc", "\xD5\r\n");
  // Mixed case is tried for both options. The byte 0xD5 and the CR LF come through unchanged only
  // if each word was understood: another character set would turn the byte into UTF-8, another
  // line end would drop the CR.
  for (Names arguments :
       {Names{"-e", "RAW", "--eol=CRLF"}, Names{"-e", "Raw", "--eol=CrLf"}}) {
    arguments.push_back("in.doc");
    RunResult run = Command(dir, arguments);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(run.screen.starts_with("\xD5\r\n")) << Visible(run.screen);
  }
  for (const char *charset : {"CP850", "ISO-8859-1", "KOI8-R", "cp1252"}) {
    RunResult run = Command(dir, {"-e", charset, "in.doc"});
    EXPECT_EQ(run.status, 0) << charset << ": " << run.errors;
  }
}

TEST(CommandLine, OtherCharsetsMapTheirOwnBytes) {
  ScratchDir dir;
  // One byte that differs between the two sets: U+0131 is C4 B1 in UTF-8 and U+2552 is E2 95 92,
  // so using the wrong table cannot go unnoticed.
  dir.Write("in.doc", "\xD5\r\n"); // CP437 U+2552, CP850 U+0131
  RunResult cp850 = Command(dir, {"-e", "CP850", "in.doc"});
  EXPECT_EQ(cp850.status, 0) << cp850.errors;
  EXPECT_TRUE(cp850.screen.starts_with("\xC4\xB1\n")) << Visible(cp850.screen);
  RunResult cp437 = Command(dir, {"in.doc"});
  EXPECT_TRUE(cp437.screen.starts_with("\xE2\x95\x92\n"));
  // Here "-e raw" keeps the byte, but the line end still becomes LF. The option --raw keeps the CR
  // LF as well, as the tests above show.
  RunResult raw = Command(dir, {"-e", "raw", "in.doc"});
  EXPECT_TRUE(raw.screen.starts_with("\xD5\n")) << Visible(raw.screen);
}

// CP864 leaves 0x9B, 0x9C, 0x9F, 0xA6, 0xA7 and 0xFF undefined.
TEST(CommandLine, UndefinedBytesBecomeReplacementCharactersWithOneWarning) {
  ScratchDir dir;
  // Three undefined bytes: 0xA6 in the text, 0xFF inside the note and 0xA7 after it. 0xAE and 0xAF
  // are taken as marks of the code and are not counted.
  dir.Write("in.doc", "a\xA6"
                      "b\xAE"
                      "FN1 \xFF\xAF\xA7\r\n");
  dir.Write("clean.doc", "plain\r\n");
  RunResult run = Command(dir, {"-e", "CP864", "in.doc", "clean.doc"});
  EXPECT_EQ(run.status, 0);
  // EF BF BD is U+FFFD in UTF-8. The 0xFF of the note is missing from this line because it moves
  // to the note list, where the next check looks for it.
  EXPECT_TRUE(run.screen.starts_with("a\xEF\xBF\xBD"
                                     "b[1]\xEF\xBF\xBD\n"))
      << Visible(run.screen);
  EXPECT_NE(run.screen.find("1 \xEF\xBF\xBD\n"), std::string::npos);
  // The three bytes share one line with their number, and clean.doc adds none.
  EXPECT_EQ(run.errors,
            "verbascii: in.doc: 3 bytes not defined in CP864 became U+FFFD\n");
}

// As with a killed cat: the status of SIGPIPE, also when it is ignored
// (a lost reader is no success), and no message either way.
TEST(CommandLine, AReaderThatGoesAwayEndsTheRunQuietly) {
  ScratchDir dir;
  // The text, given twice, must be far more than a pipe holds, so that the program is still
  // writing when head leaves after 10 bytes.
  std::string big = BigDocument(20000);
  dir.Write("big.doc", big);
  // A signal ignored by the shell stays ignored in the programs it starts. With the trap, the
  // program is not killed and sees its write fail instead, and must arrive at the same status by
  // itself.
  for (std::string trap : {"", "trap '' PIPE; "}) {
    // The program and its arguments follow the script on bash's command line, so they are "$0" and
    // "$@" there. Without pipefail the status would be that of head, which is 0. For a program
    // killed by SIGPIPE, bash gives 128 + 13 = 141.
    RunResult run = RunIn(
        dir,
        {.arguments = {"big.doc", "big.doc"},
         .wrapper = {"bash", "-c",
                     trap + "set -o pipefail; \"$0\" \"$@\" | head -c 10"}});
    EXPECT_EQ(run.status, 128 + SIGPIPE) << trap;
    EXPECT_EQ(run.screen, big.substr(0, 10)) << trap;
    EXPECT_EQ(run.errors, "") << trap;
  }
}

// As coreutils says it; a closed standard output is no file of the
// program's own, and fails as a write.
TEST(CommandLine, FailedWriteToStandardOutputIsAWriteError) {
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  // ">&-" starts the program with descriptor 1 closed. The next file opened would get the lowest
  // free number, so the test asks for the error of a closed descriptor and not for a run that
  // takes such a file for its standard output.
  for (auto [redirect, reason] :
       {std::pair{"> /dev/full", "No space left on device"},
        std::pair{">&-", "Bad file descriptor"}}) {
    RunResult run = RunIn(
        dir,
        {.arguments = {"in.doc"},
         .wrapper = {"bash", "-c", std::string("\"$0\" \"$@\" ") + redirect}});
    EXPECT_EQ(run.status, 1) << redirect;
    EXPECT_EQ(run.errors,
              std::string("verbascii: write error: ") + reason + "\n")
        << redirect;
  }
}

// The number, among the run's openat calls, of the one that makes the
// unnamed output, as a traced twin run shows it.
int UnnamedOutputCall(const Names &arguments) {
  // The trace lies in a directory of its own and adds no name to the one the program works in.
  ScratchDir twin, logs;
  twin.Write("in.doc", DOCUMENT);
  RunIn(twin, {.arguments = arguments,
               .wrapper = {"strace", "-f", "-qq", "-o", logs.PathOf("trace"),
                           "-e", "trace=openat"}});
  std::istringstream trace(logs.Read("trace"));
  int call = 0;
  // Every openat line counts, those of the dynamic loader too, because strace's "when=" counts
  // them as well. The count goes up inside the condition, before the search for O_TMPFILE: if that
  // flag stands in the fifth such line, the result is 5.
  for (std::string line; std::getline(trace, line);)
    if (line.find("openat(") != std::string::npos && ++call > 0 &&
        line.find("O_TMPFILE") != std::string::npos)
      return call;
  // The ASSERT macros return without a value and cannot be used in a function that has a result,
  // so the failure is recorded and a number returned that no call has.
  ADD_FAILURE() << "no unnamed output in the trace";
  return 0;
}

// A file system without unnamed files: the output is written under a fresh
// hidden name and renamed into place; a failure removes that name.
TEST(CommandLine, OutputWithoutUnnamedFiles) {
  Names arguments = {"-o", "out.txt", "in.doc"};
  // Only this one call fails. An error on all openat calls would already stop the loading of the
  // program's libraries.
  std::string unnamed = "inject=openat:error=EOPNOTSUPP:when=" +
                        std::to_string(UnnamedOutputCall(arguments));
  for (bool syncFails : {false, true}) {
    ScratchDir dir;
    dir.Write("in.doc", DOCUMENT);
    Names strace = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", unnamed};
    // The second injection fails the fsync after the text has been written under the hidden name,
    // the point where there is something to clean up.
    if (syncFails)
      strace.insert(strace.end(), {"-e", "inject=fsync:error=EIO"});
    RunResult run = RunIn(dir, {.arguments = arguments, .wrapper = strace});
    if (syncFails) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.errors, "verbascii: out.txt: Input/output error\n");
      // Neither out.txt nor the hidden name may remain. In the other case, out.txt alone must have
      // been added.
      EXPECT_EQ(dir.Names(), (Names{"in.doc"}));
    } else {
      EXPECT_EQ(run.status, 0) << run.errors;
      EXPECT_EQ(dir.Names(), (Names{"in.doc", "out.txt"}));
      EXPECT_EQ(dir.Read("out.txt"), Utf8WithLf(ConvertBytes(DOCUMENT)));
    }
  }
}

// A kernel that links a file by its descriptor only with a capability
// refuses the first link: that one and every later one go by the file's
// name in /proc, and each output is whole.
TEST(CommandLine, OutputsLinkedByNameWhereNotByDescriptor) {
  for (const Names &arguments :
       {Names{"-o", "out.txt", "a.doc"},
        Names{"-j", "1", "-d", "out", "a.doc", "b.doc", "c.doc"}}) {
    ScratchDir dir, logs;
    for (const char *name : {"a.doc", "b.doc", "c.doc"})
      dir.Write(name, DOCUMENT);
    // Just the first linkat fails, with ENOENT. The trace holds the refused call too, so the lines
    // can be checked in order.
    RunResult run =
        RunIn(dir, {.arguments = arguments,
                    .wrapper = {"strace", "-f", "-qq", "-o",
                                logs.PathOf("trace"), "-e", "trace=linkat",
                                "-e", "inject=linkat:error=ENOENT:when=1"}});
    EXPECT_EQ(run.status, 0) << run.errors;
    std::istringstream trace(logs.Read("trace"));
    std::vector<std::string> links;
    // With the parenthesis in the search, a line by which strace resumes an interrupted call is
    // not counted a second time.
    for (std::string line; std::getline(trace, line);)
      if (line.find("linkat(") != line.npos)
        links.push_back(line);
    bool batch = arguments.front() == "-j";
    // One refused link and one for each output: 1 + 1 for the single file, 1 + 3 for the batch.
    // Trying the descriptor again for every output would give 6 in the batch. ASSERT is needed, as
    // the next lines index into the list.
    ASSERT_EQ(links.size(), batch ? 4u : 2u);
    EXPECT_NE(links[0].find("AT_EMPTY_PATH"), std::string::npos) << links[0];
    for (std::size_t i = 1; i < links.size(); ++i)
      EXPECT_NE(links[i].find("/proc/self/fd/"), std::string::npos) << links[i];
    for (const char *output :
         batch
             ? std::vector<const char *>{"out/a.txt", "out/b.txt", "out/c.txt"}
             : std::vector<const char *>{"out.txt"})
      EXPECT_EQ(dir.Read(output), Utf8WithLf(ConvertBytes(DOCUMENT))) << output;
  }
}

// A conversion that cannot end by itself: its input is a FIFO that the
// test keeps open after 8 MB.
struct Interrupted {
  ScratchDir cwd, outputs, temporary;
  RunResult run;
};

// Returns nothing and fills its argument instead, because ASSERT_EQ can be used only in a function
// without a result.
void InterruptMidway(Interrupted &it, int signal) {
  std::string fifo = it.cwd.PathOf("in.doc");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  it.outputs.Write("out.txt", "old");
  StartedRun started = StartIn(
      it.cwd, {.arguments = {"-o", it.outputs.PathOf("out.txt"), "in.doc"},
               .environment = {"TMPDIR=" + it.temporary.Path()}});
  // Comes after the start, since opening a FIFO for writing waits for a reader. The megabytes it
  // feeds are far more than a pipe holds by default, so the program must have read most of them
  // before the signal is sent.
  int writer = FeedFifo(fifo);
  kill(started.pid, signal);
  it.run = FinishRun(started);
  // Closed only after the run has ended. Closing it earlier would give the program its end of
  // file, and it could finish the output before the signal took effect.
  close(writer);
}

TEST(CommandLine, SignalsInTheMiddleLeaveNothingBehind) {
  // SIGINT can be caught and cleaned up after, SIGKILL cannot: with the second, nothing may depend
  // on the program's own clean-up. The statuses are 130 and 137.
  for (int signal : {SIGINT, SIGKILL}) {
    Interrupted it;
    InterruptMidway(it, signal);
    EXPECT_EQ(it.run.status, 128 + signal);
    EXPECT_EQ(it.cwd.Names(), (Names{"in.doc"})) << signal;
    EXPECT_EQ(it.outputs.Names(), (Names{"out.txt"})) << signal;
    EXPECT_EQ(it.outputs.Read("out.txt"), "old") << signal;
    EXPECT_EQ(it.temporary.Names(), Names{}) << signal;
  }
}

} // namespace

namespace {

// Each option whose row says it needs -d is refused without it, named in
// its shortest form; of several, the first given is named.
TEST(CommandLine, WhatAnOptionNeedsIsItsRows) {
  ScratchDir dir;
  dir.Write("in.doc", "text\r\n");
  std::vector<std::string> needing;
  // The test reads the program's own table, so a new row that needs a directory is tried here
  // without a new case.
  for (const OptionRow &row : OptionTable()) {
    if (!row.needsDirectory)
      continue;
    std::string word = "--" + std::string(row.word);
    // An option that takes a value gets one that it accepts, as a malformed value might be
    // reported in place of the missing -d. "shard" takes a pair such as 0/2, the others a pattern.
    if (!row.value.empty())
      word += row.word == "shard" ? "=0/2" : "=*.doc";
    needing.push_back(ShortestForm(row));
    RunResult run = RunIn(dir, {.arguments = {word, "in.doc"}});
    EXPECT_EQ(run.status, 2) << word;
    // Only the first line is compared; the hint to --help follows it.
    EXPECT_EQ(Lines(run.errors).front(),
              "verbascii: " + ShortestForm(row) + " needs -d")
        << word;
  }
  // Keeps the loop from passing with nothing tried. The number has to change along with the table
  // when such an option is added or removed.
  EXPECT_EQ(needing.size(), 11u);
  RunResult both =
      RunIn(dir, {.arguments = {"--keep-extension", "-n", "in.doc"}});
  EXPECT_EQ(Lines(both.errors).front(), "verbascii: --keep-extension needs -d");
}

} // namespace
