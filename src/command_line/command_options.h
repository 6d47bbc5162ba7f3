// The command line's options, each once in one table: getopt_long's table
// and the --help text are made from it, the bash completion reads --help,
// and a test holds the manual against it. Parsed the GNU way: grouped short
// options, "--output FILE" and "--output=FILE", unambiguous abbreviations,
// "--" to end the options, options among the files.
#pragma once

#include "output/text_form.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class OptionName {
  OUTPUT,
  OUTPUT_DIR,
  RECURSIVE,
  PARENTS,
  ENCODING,
  EOL,
  RAW,
  FORMAT,
  JOBS,
  NO_CLOBBER,
  KEEP_EXTENSION,
  QUIET,
  FORCE,
  KEEP_DATE,
  VERBOSE,
  LOG,
  MANIFEST,
  DRY_RUN,
  INCLUDE,
  EXCLUDE,
  EXCLUDE_DIR,
  IGNORE_CASE,
  SHARD,
  FILES0_FROM,
  LIST_ENCODINGS,
  HELP,
  VERSION,
};

struct OptionRow {
  OptionName name;
  char letter;            // its short form, or 0 for none
  std::string_view word;  // its long form, without the "--"
  std::string_view value; // what it takes, as --help names it; "" for none
  std::string_view help;  // its lines in --help, each but the last ended by
                          // a line end
  bool needsDirectory = false; // given without -d, a usage error
};

// The option's shortest form, as a message names it: -n, --parents.
std::string ShortestForm(const OptionRow &row);

// The option's row of the table.
const OptionRow &RowNamed(OptionName name);

// The options in the order --help lists them.
std::span<const OptionRow> OptionTable();

// The options' part of --help: each with its forms and its lines.
std::string OptionsHelp();

struct CommandOptions {
  std::string output;                  // -o: the one output file; - for stdout
  std::string outputDirectory;         // -d: one output per file in here
  std::string charset = "CP437";       // -e: the document's bytes above 0x7F
  bool crlfLineEnds = false;           // --eol=crlf: keep CR LF
  bool raw = false;                    // --raw given
  const OutputForm *form = &TEXT_FORM; // --format
  unsigned jobs = 0;                   // -j; 0 when not given
  bool noClobber = false;              // -n
  bool keepExtension = false;          // --keep-extension: DIR/NAME.EXT.txt
  bool quiet = false;                  // -q
  bool recursive = false;              // -r: folders are walked
  bool parents = false;                // --parents: paths kept under -d
  bool verbose = false;                // -v: a line for each FILE's fate
  bool keepDate = false;               // -k: outputs get their inputs' times
  bool force = false;                  // --force: other formats converted too
  bool dryRun = false;                 // --dry-run: the plan, nothing written
  bool logGiven = false;               // --log given
  std::string log;                     //   its file, "-" for standard output
  unsigned long long shard = 0;        // --shard=K/N: K
  unsigned long long shards = 0;       //   N; 0 when not given
  std::vector<std::string> include, exclude, excludeDir; // --include...
  bool ignoreCase = false;    // --ignore-case: in those, A is a
  bool manifestGiven = false; // --manifest given
  std::string manifest;       //   its file
  bool namesFromFile = false; // --files0-from given
  std::string namesFile;      //   its file, "-" for standard input
  bool help = false;
  bool version = false;
  bool listEncodings = false;     // --list-encodings
  std::vector<std::string> files; // in the order given
  std::vector<OptionName> given;  // each option once, in the order given
};

// Parses the arguments after the program's name. A word that is no option,
// an option without its argument or a bad value is a usage error.
CommandOptions ParseCommandOptions(int argc, char **argv);
