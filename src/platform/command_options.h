// The command line's words, parsed the GNU way with getopt_long: grouped
// short options, "--output FILE" and "--output=FILE", unambiguous
// abbreviations, "--" to end the options, options among the files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CommandOptions {
  std::string output;            // -o: the one output file
  std::string outputDirectory;   // -d: one output per file in here
  std::string charset = "CP437"; // -e: the document's bytes above 0x7F
  bool crlfLineEnds = false;     // --eol=crlf: keep CR LF
  unsigned jobs = 0;             // -j; 0 when not given
  bool noClobber = false;        // -n
  bool quiet = false;            // -q
  bool recursive = false;        // -r: folders are walked
  bool parents = false;          // --parents: paths kept under -d
  bool verbose = false;          // -v: a line for each FILE's fate
  bool keepDate = false;         // -k: outputs get their inputs' times
  bool force = false;            // --force: other formats converted too
  bool dryRun = false;           // --dry-run: the plan, nothing written
  bool logGiven = false;         // --log given
  std::string log;               //   its file, "-" for standard output
  unsigned long long shard = 0;  // --shard=K/N: K
  unsigned long long shards = 0; //   N; 0 when not given
  std::vector<std::string> include, exclude, excludeDir; // --include...
  bool namesFromFile = false;                            // --files0-from given
  std::string namesFile; //   its file, "-" for standard input
  bool help = false;
  bool version = false;
  bool listEncodings = false;     // --list-encodings
  std::vector<std::string> files; // in the order given
};

// Parses the arguments after the program's name. A word that is no option,
// an option without its argument or a bad value is a usage error.
CommandOptions ParseCommandOptions(int argc, char **argv);
