/*
 * Turns the arguments into CommandOptions and writes the options' part of the help, both from the
 * one table OPTIONS. ParseCommandOptions builds getopt_long's lists from the table, finds the row
 * of each answer with RowOf and has TakeOption store the value. The Parse functions check values
 * and end the run as a usage error on a bad one. Options are taken in the order given, so the
 * later of two that set the same field wins. A new option needs a row here and a case in
 * TakeOption.
 */
#include "command_line/command_options.h"

#include "output/output_forms.h"
#include "platform/failure.h"
#include "platform/quoting.h"

#include <algorithm>
#include <charconv>
#include <getopt.h>
#include <strings.h>

namespace {

using enum OptionName;

// A letter of 0 means that the option has only its long form, and an empty value name that it
// takes no argument. The order of the rows is the order of the help, and a row's index is what
// getopt_long answers for its long form. A line break in a help text starts a line that
// OptionsHelp indents, so the text itself holds no indentation and no break at its end.
constexpr OptionRow OPTIONS[] = {
    {OUTPUT, 'o', "output", "OUTPUT",
     "write to OUTPUT (- for standard output), replaced\n"
     "only when complete; only with a single FILE"},
    {OUTPUT_DIR, 'd', "output-dir", "DIR",
     "write each FILE to DIR/NAME.txt, NAME being the\n"
     "FILE's base name without its last extension;\n"
     "DIR is created if it is missing"},
    {RECURSIVE, 'r', "recursive", "",
     "with -d, convert every regular file under a FILE\n"
     "that is a folder, to DIR/REL/NAME.txt, REL\n"
     "being its folder below that FILE",
     true},
    {PARENTS, 0, "parents", "",
     "with -d, keep each FILE's path under DIR:\n"
     "DIR/PATH/NAME.txt",
     true},
    {ENCODING, 'e', "encoding", "CHARSET",
     "the character set of the document's bytes above\n"
     "0x7F (default CP437; any set of one byte per\n"
     "character that iconv knows, or raw to keep the\n"
     "bytes as they are)"},
    {EOL, 0, "eol", "lf|crlf", "line ends of the output (default lf)"},
    {RAW, 0, "raw", "", "the dialog's bytes: -e raw --eol=crlf"},
    {FORMAT, 0, "format", "text|markdown",
     "the output's form: plain text (the default), or\n"
     "Markdown with real footnotes, as pandoc reads it;\n"
     "with -d, DIR/NAME.md"},
    {JOBS, 'j', "jobs", "N",
     "with -d, convert N files at once (default: one\n"
     "per processor)"},
    {NO_CLOBBER, 'n', "no-clobber", "",
     "with -d, skip a FILE whose output exists", true},
    {KEEP_EXTENSION, 0, "keep-extension", "",
     "with -d, name each output after the FILE's whole\n"
     "base name: DIR/NAME.EXT.txt, so that CHAP1.DOC\n"
     "and CHAP1.BAK both convert",
     true},
    {QUIET, 'q', "quiet", "",
     "with -d, tell only what makes the status 1: the\n"
     "failures, and FILEs named that are no documents",
     true},
    {FORCE, 0, "force", "",
     "convert a file whose first bytes are another\n"
     "format's signature or header (PDF, ZIP, Word 97,\n"
     "PNG, DOS programs, WordPerfect, Lotus, dBase,\n"
     "PCX, ARC...) too; without it such a file is left\n"
     "alone, and is a failure only when named as a FILE"},
    {KEEP_DATE, 'k', "keep-date", "",
     "give each output (-o, -d) its input's access and\n"
     "modification times"},
    {VERBOSE, 'v', "verbose", "",
     "a line on standard error for each FILE as its\n"
     "fate is final: 'IN' -> 'OUT', skipped, failed,\n"
     "left alone or stopped"},
    {LOG, 0, "log", "FILE",
     "append a JSON line for each FILE to FILE (- for\n"
     "standard output, when the text goes elsewhere):\n"
     "names, status, sizes, SHA-256 of input and\n"
     "output, note counts, warnings, error"},
    {MANIFEST, 0, "manifest", "FILE",
     "append a line for each output put in place to\n"
     "FILE, as sha256sum writes it: sha256sum -c FILE\n"
     "checks every output"},
    {DRY_RUN, 0, "dry-run", "",
     "with -d, list what would be done, one line per\n"
     "FILE as -v says it, reading first blocks only\n"
     "(and a PDF's or GIF's last), and write nothing",
     true},
    {INCLUDE, 0, "include", "GLOB",
     "with -d, take only the files whose base names match\n"
     "GLOB (repeatable), of those -r finds and\n"
     "--files0-from lists; a FILE operand is\n"
     "always taken",
     true},
    {EXCLUDE, 0, "exclude", "GLOB",
     "with -d, leave out those files whose base names\n"
     "match GLOB (repeatable)",
     true},
    {EXCLUDE_DIR, 0, "exclude-dir", "GLOB",
     "with -r, leave out the folders whose names match\n"
     "GLOB, with all under them (repeatable)",
     true},
    {IGNORE_CASE, 0, "ignore-case", "",
     "with -d, match --include, --exclude and\n"
     "--exclude-dir without regard to letter case",
     true},
    {SHARD, 0, "shard", "K/N",
     "with -d, convert only share K of N (0 <= K < N),\n"
     "a file's share fixed by its output path below\n"
     "DIR: N runs with the same command line cover\n"
     "the whole run, as a job array's tasks",
     true},
    {FILES0_FROM, 0, "files0-from", "F",
     "read the FILEs from F, each ended by a NUL byte;\n"
     "F - reads them from standard input"},
    {LIST_ENCODINGS, 0, "list-encodings", "",
     "list the character sets -e takes, and exit"},
    {HELP, 'h', "help", "", "show this help and exit"},
    {VERSION, 'V', "version", "", "show the version and exit"},
};

// Where an option's lines start in --help, and where they go on.
constexpr std::size_t HELP_COLUMN = 27;
// Lines after an option's first are set two columns further in, at 29, so that they are not taken
// for a new option.
constexpr std::size_t HELP_GOES_ON = HELP_COLUMN + 2;

// Both beginnings are six characters wide, so the long forms stand in one column whether or not
// there is a letter: "  -o, --output=OUTPUT" above "      --raw".
std::string FormsOf(const OptionRow &row) {
  std::string forms = row.letter != 0 ? std::string("  -") + row.letter + ", "
                                      : std::string(6, ' ');
  forms += "--" + std::string(row.word);
  if (!row.value.empty())
    forms += "=" + std::string(row.value);
  return forms;
}

// Words of the program's own, such as raw and crlf, are taken in any case,
// as character set names are.
bool SameWord(std::string_view value, std::string_view word) {
  // The sizes are compared first: strncasecmp then stays within both words, and a mere beginning
  // such as "cr" does not pass for "crlf".
  return value.size() == word.size() &&
         strncasecmp(value.data(), word.data(), word.size()) == 0;
}

bool ParseLineEnds(std::string_view value) {
  if (SameWord(value, "lf"))
    return false;
  if (SameWord(value, "crlf"))
    return true;
  // FailUsage ends the run, so no value has to be returned after it; the other Parse functions
  // rely on this too.
  FailUsage("invalid line end " + QuotedWord(value) + " (choose lf or crlf)");
}

// One of the list of forms, by its name.
const OutputForm *ParseForm(std::string_view value) {
  if (const OutputForm *form = FormNamed(value))
    return form;
  // The names are joined for the message as a sentence would have them: two give "A or B", three
  // "A, B or C". The test for the first name comes first, so that a single form gets no "or"
  // before it.
  std::string names;
  std::span<const OutputForm *const> forms = OutputForms();
  for (std::size_t i = 0; i < forms.size(); ++i)
    names += std::string(i == 0                  ? ""
                         : i + 1 == forms.size() ? " or "
                                                 : ", ") +
             std::string(forms[i]->name);
  FailUsage("invalid format " + QuotedWord(value) + " (choose " + names + ")");
}

std::string ParseName(std::string_view value, std::string_view option) {
  // getopt_long accepts an empty argument, as in --log= or -d ''. Let through, an empty directory
  // would look like a run without -d.
  if (value.empty())
    FailUsage("option " + std::string(option) + " needs a name, not ''");
  return std::string(value);
}

unsigned ParseJobs(std::string_view value) {
  unsigned jobs = 0;
  auto [end, error] =
      std::from_chars(value.data(), value.data() + value.size(), jobs);
  // from_chars takes no sign and no leading space for an unsigned number and stops at the first
  // character that is no digit. The test of end therefore refuses "4x", and the error covers an
  // empty value, "-1" and a number too large for unsigned.
  if (error != std::errc() || end != value.data() + value.size() || jobs == 0)
    FailUsage("invalid number of jobs " + QuotedWord(value));
  return jobs;
}

// K/N, both decimal, 0 <= K < N.
void ParseShard(std::string_view value, CommandOptions &options) {
  std::size_t slash = value.find('/');
  auto number = [](std::string_view digits, unsigned long long &parsed) {
    auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // Both ends are checked, so that "1/2/3", cut at its first slash, fails on "2/3".
    return !digits.empty() && error == std::errc() &&
           end == digits.data() + digits.size();
  };
  // The order matters: without a slash the second substr would start at 0 again, and the numbers
  // can be compared only once both are parsed. 0/4 to 3/4 pass and 4/4 fails. 0/0 fails too, so a
  // shard that was given has an N of at least 1, and 0 is left to mean the whole run.
  if (slash == std::string_view::npos ||
      !number(value.substr(0, slash), options.shard) ||
      !number(value.substr(slash + 1), options.shards) ||
      options.shard >= options.shards)
    FailUsage("invalid shard " + QuotedWord(value) + " (K/N, with 0 <= K < N)");
}

void TakeOption(OptionName option, std::string_view value,
                CommandOptions &options) {
  switch (option) {
  case OUTPUT:
    options.output = ParseName(value, "-o");
    break;
  case OUTPUT_DIR:
    options.outputDirectory = ParseName(value, "-d");
    break;
  case RECURSIVE:
    options.recursive = true;
    break;
  case PARENTS:
    options.parents = true;
    break;
  case ENCODING:
    // Only the program's own word is brought to one spelling, so that RAW and raw are the same
    // later. A character set's name is stored as given and is not checked here.
    options.charset = SameWord(value, "raw") ? "raw" : std::string(value);
    break;
  case EOL:
    options.crlfLineEnds = ParseLineEnds(value);
    break;
  // This writes the fields of -e and --eol too, so the order counts: --raw -e CP850 ends with
  // CP850 and CRLF, while -e CP850 --raw ends with raw. The raw flag stays set in both cases.
  case RAW:
    options.charset = "raw";
    options.crlfLineEnds = true;
    options.raw = true;
    break;
  case FORMAT:
    options.form = ParseForm(value);
    break;
  case JOBS:
    options.jobs = ParseJobs(value);
    break;
  case NO_CLOBBER:
    options.noClobber = true;
    break;
  case KEEP_EXTENSION:
    options.keepExtension = true;
    break;
  case QUIET:
    options.quiet = true;
    break;
  case FORCE:
    options.force = true;
    break;
  case KEEP_DATE:
    options.keepDate = true;
    break;
  case VERBOSE:
    options.verbose = true;
    break;
  case LOG:
    options.logGiven = true;
    options.log = ParseName(value, "--log");
    break;
  case DRY_RUN:
    options.dryRun = true;
    break;
  case INCLUDE:
    // The glob options add to a list, so each repetition counts, where a repeated option with a
    // single value keeps only the last.
    options.include.emplace_back(value);
    break;
  case EXCLUDE:
    options.exclude.emplace_back(value);
    break;
  case EXCLUDE_DIR:
    options.excludeDir.emplace_back(value);
    break;
  case IGNORE_CASE:
    options.ignoreCase = true;
    break;
  case MANIFEST:
    options.manifestGiven = true;
    options.manifest = ParseName(value, "--manifest");
    break;
  case SHARD:
    ParseShard(value, options);
    break;
  case FILES0_FROM:
    options.namesFromFile = true;
    options.namesFile = ParseName(value, "--files0-from");
    break;
  case LIST_ENCODINGS:
    options.listEncodings = true;
    break;
  case HELP:
    options.help = true;
    break;
  case VERSION:
    options.version = true;
    break;
  }
}

// getopt_long's view of the table: a long option answers 256 and its row,
// a short one its letter.
constexpr int LONG_ONLY = 256;

// The answer for a long option is 256 plus its row's index, above any letter: --output gives 256,
// --output-dir 257. The loop must go by reference, as the index is worked out from the row's
// address. getopt_long reads each word up to its NUL, which the literals in the table supply.
std::vector<option> LongOptions() {
  std::vector<option> options;
  for (const OptionRow &row : OPTIONS)
    options.push_back({row.word.data(),
                       row.value.empty() ? no_argument : required_argument,
                       nullptr, LONG_ONLY + static_cast<int>(&row - OPTIONS)});
  // A row of zeros ends the list; without it getopt_long would read past the last option.
  options.push_back({nullptr, 0, nullptr, 0});
  return options;
}

// A colon after a letter tells getopt_long that an argument follows. The first rows give
// "o:d:re:", as --parents has no letter and adds nothing.
std::string ShortOptions() {
  std::string letters;
  for (const OptionRow &row : OPTIONS)
    if (row.letter != 0)
      letters += std::string(1, row.letter) + (row.value.empty() ? "" : ":");
  return letters;
}

// The row that getopt_long answered with, or none for what it refused.
const OptionRow *RowOf(int answer) {
  if (answer >= LONG_ONLY)
    return &OPTIONS[answer - LONG_ONLY];
  // For an option it refuses, getopt_long answers '?', which is no row's letter, so the search
  // ends with no row. The test for 0 keeps rows without a letter out of the match.
  for (const OptionRow &row : OPTIONS)
    if (row.letter != 0 && row.letter == answer)
      return &row;
  return nullptr;
}

} // namespace

// The span points at the constant table itself, so it stays valid for the whole run.
std::span<const OptionRow> OptionTable() { return OPTIONS; }

// Gives -o for a row with a letter and --eol for one without, the dashes included, so that it can
// go into a message as it is.
std::string ShortestForm(const OptionRow &row) {
  return row.letter != 0 ? std::string("-") + row.letter
                         : "--" + std::string(row.word);
}

const OptionRow &RowNamed(OptionName name) {
  for (const OptionRow &row : OPTIONS)
    if (row.name == name)
      return row;
  return OPTIONS[0]; // every name has its row
}

std::string OptionsHelp() {
  std::string help;
  for (const OptionRow &row : OPTIONS) {
    std::string forms = FormsOf(row);
    // The description starts on the same line only if at least two spaces fit before it. "  -o,
    // --output=OUTPUT" has 21 characters and gets 6 spaces to column 27; "
    // --format=text|markdown" has 28, so its description starts on the next line.
    help += forms.size() < HELP_COLUMN - 1
                ? forms + std::string(HELP_COLUMN - forms.size(), ' ')
                : forms + "\n" + std::string(HELP_COLUMN, ' ');
    std::string_view lines = row.help;
    // Each pass takes one line with its break and indents what follows. The last line has no
    // break, so it is left for the statement after the loop, as is a text of a single line.
    for (std::size_t end; (end = lines.find('\n')) != lines.npos;
         lines.remove_prefix(end + 1))
      help += std::string(lines.substr(0, end + 1)) +
              std::string(HELP_GOES_ON, ' ');
    help += std::string(lines) + "\n";
  }
  return help;
}

CommandOptions ParseCommandOptions(int argc, char **argv) {
  CommandOptions options;
  // getopt_long names an unknown option or a missing argument itself, after
  // the first word: the program's name, whatever path started it.
  std::vector<char *> words(argv, argv + argc);
  // The name has to outlive the loop, as words[0] points into it. Only the pointers are copied:
  // getopt_long may reorder words while argv keeps its order, and the options' values are still
  // the strings of argv.
  std::string name = "verbascii";
  words[0] = name.data();
  opterr = 1;
  std::vector<option> longOptions = LongOptions();
  std::string shortOptions = ShortOptions();
  for (int answer;
       (answer = getopt_long(argc, words.data(), shortOptions.c_str(),
                             longOptions.data(), nullptr)) != -1;) {
    const OptionRow *row = RowOf(answer);
    // The message is already on standard error, so the usage error adds no text of its own.
    if (row == nullptr) // getopt_long has said what was wrong
      FailUsage("");
    // optarg is null for an option that takes no argument, and a string_view may not be made from
    // a null pointer.
    TakeOption(row->name, optarg != nullptr ? optarg : "", options);
    // An option is noted once, at the place where it first stood, however often it is repeated: -q
    // -v -q leaves QUIET, VERBOSE. This tells an option that was given from one that merely has
    // its default.
    if (std::find(options.given.begin(), options.given.end(), row->name) ==
        options.given.end())
      options.given.push_back(row->name);
  }
  // getopt_long by default moves the operands behind the options as it goes, so the rest from
  // optind on are the FILEs in the order given: "a.doc -q b.doc" leaves a.doc and b.doc. What
  // comes after -- is a FILE even if it starts with a dash.
  options.files.assign(words.begin() + optind, words.end());
  return options;
}
