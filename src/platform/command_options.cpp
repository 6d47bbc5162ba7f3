/*
 * Turns the command line's words into a CommandOptions. A loop over getopt_long hands each
 * option's code and argument to TakeOption, which stores the value or ends the run through
 * FailUsage, so no caller sees a half-filled result. An option given twice keeps its last value,
 * except that the include and exclude lists grow. Options are not checked against each other here.
 */
#include "platform/command_options.h"

#include "platform/failure.h"
#include "platform/quoting.h"

#include <charconv>
#include <cstdlib>
#include <getopt.h>
#include <strings.h>

namespace {

// Codes for options without a letter start at 256, above every character code, so that none is
// taken for a letter in TakeOption's switch.
enum LongOnly {
  EOL = 256,
  RAW,
  FILES0_FROM,
  LIST_ENCODINGS,
  PARENTS,
  LOG,
  DRY_RUN,
  SHARD,
  INCLUDE,
  EXCLUDE,
  EXCLUDE_DIR,
  FORCE
};

constexpr option LONG_OPTIONS[] = {
    {"output", required_argument, nullptr, 'o'},
    {"output-dir", required_argument, nullptr, 'd'},
    {"encoding", required_argument, nullptr, 'e'},
    {"eol", required_argument, nullptr, EOL},
    {"raw", no_argument, nullptr, RAW},
    {"jobs", required_argument, nullptr, 'j'},
    {"no-clobber", no_argument, nullptr, 'n'},
    {"quiet", no_argument, nullptr, 'q'},
    {"recursive", no_argument, nullptr, 'r'},
    {"parents", no_argument, nullptr, PARENTS},
    {"verbose", no_argument, nullptr, 'v'},
    {"keep-date", no_argument, nullptr, 'k'},
    {"log", required_argument, nullptr, LOG},
    {"dry-run", no_argument, nullptr, DRY_RUN},
    {"shard", required_argument, nullptr, SHARD},
    {"include", required_argument, nullptr, INCLUDE},
    {"exclude", required_argument, nullptr, EXCLUDE},
    {"exclude-dir", required_argument, nullptr, EXCLUDE_DIR},
    {"force", no_argument, nullptr, FORCE},
    {"files0-from", required_argument, nullptr, FILES0_FROM},
    {"list-encodings", no_argument, nullptr, LIST_ENCODINGS},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Words of the program's own, such as raw and crlf, are taken in any case,
// as character set names are.
bool SameWord(std::string_view value, std::string_view word) {
  // The sizes must match first: strncasecmp alone would compare two characters and accept "lfx" as
  // lf.
  return value.size() == word.size() &&
         strncasecmp(value.data(), word.data(), word.size()) == 0;
}

bool ParseLineEnds(std::string_view value) {
  if (SameWord(value, "lf"))
    return false;
  if (SameWord(value, "crlf"))
    return true;
  FailUsage("invalid line end " + QuotedWord(value) + " (choose lf or crlf)");
}

// An empty name is refused: in output and outputDirectory it could not be told from an option not
// given.
std::string ParseName(std::string_view value, std::string_view option) {
  if (value.empty())
    FailUsage("option " + std::string(option) + " needs a name, not ''");
  return std::string(value);
}

unsigned ParseJobs(std::string_view value) {
  unsigned jobs = 0;
  auto [end, error] =
      std::from_chars(value.data(), value.data() + value.size(), jobs);
  // from_chars stops at the first non-digit and takes no sign or space, so "4x" fails on end and
  // "-1" on error; 0 is refused since jobs uses it for not given.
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
    return !digits.empty() && error == std::errc() &&
           end == digits.data() + digits.size();
  };
  // "2/8" gives shard 2 of 8. "8/8" fails the last test, and so does "0/0", which keeps N at 1 or
  // more; "1/2/3" fails because "2/3" is not all digits.
  if (slash == std::string_view::npos ||
      !number(value.substr(0, slash), options.shard) ||
      !number(value.substr(slash + 1), options.shards) ||
      options.shard >= options.shards)
    FailUsage("invalid shard " + QuotedWord(value) + " (K/N, with 0 <= K < N)");
}

void TakeOption(int option, std::string_view value, CommandOptions &options) {
  switch (option) {
  case 'o':
    options.output = ParseName(value, "-o");
    break;
  case 'd':
    options.outputDirectory = ParseName(value, "-d");
    break;
  case 'e':
    // Raw is stored in one spelling however it was typed; another name is kept as typed and not
    // looked up here.
    options.charset = SameWord(value, "raw") ? "raw" : std::string(value);
    break;
  case EOL:
    options.crlfLineEnds = ParseLineEnds(value);
    break;
  case RAW:
    // Sets two fields that -e and --eol also set, so order counts: --raw --eol=lf ends with LF,
    // the reverse order with CR LF.
    options.charset = "raw";
    options.crlfLineEnds = true;
    break;
  case 'j':
    options.jobs = ParseJobs(value);
    break;
  case 'n':
    options.noClobber = true;
    break;
  case 'q':
    options.quiet = true;
    break;
  case 'r':
    options.recursive = true;
    break;
  case PARENTS:
    options.parents = true;
    break;
  case 'v':
    options.verbose = true;
    break;
  case 'k':
    options.keepDate = true;
    break;
  case LOG:
    options.logGiven = true;
    options.log = ParseName(value, "--log");
    break;
  case DRY_RUN:
    options.dryRun = true;
    break;
  case SHARD:
    ParseShard(value, options);
    break;
  case INCLUDE:
    options.include.emplace_back(value);
    break;
  case EXCLUDE:
    options.exclude.emplace_back(value);
    break;
  case EXCLUDE_DIR:
    options.excludeDir.emplace_back(value);
    break;
  case FORCE:
    options.force = true;
    break;
  case FILES0_FROM:
    options.namesFromFile = true;
    options.namesFile = ParseName(value, "--files0-from");
    break;
  case LIST_ENCODINGS:
    options.listEncodings = true;
    break;
  case 'h':
    options.help = true;
    break;
  case 'V':
    options.version = true;
    break;
  default: // getopt_long has said what was wrong
    FailUsage("");
  }
}

} // namespace

CommandOptions ParseCommandOptions(int argc, char **argv) {
  CommandOptions options;
  // getopt_long names an unknown option or a missing argument itself, after
  // the first word: the program's name, whatever path started it.
  std::vector<char *> words(argv, argv + argc);
  // words points into this string, so it must live until getopt_long is done, which reorders this
  // copy and not argv.
  std::string name = "verbascii";
  words[0] = name.data();
  opterr = 1;
  for (int option; (option = getopt_long(argc, words.data(), "o:d:e:j:knqrvhV",
                                         LONG_OPTIONS, nullptr)) != -1;)
    TakeOption(option, optarg != nullptr ? optarg : "", options);
  // By now getopt_long has moved the words that are no options behind the rest, in their order: a
  // -q b leaves a and b from optind on.
  options.files.assign(words.begin() + optind, words.end());
  return options;
}
