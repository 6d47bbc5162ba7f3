/*
 * Puts the --help text together and refuses options that contradict each other. CheckOptions sees
 * only the parsed options, so a --files0-from list is still unread here. Each refusal goes through
 * FailUsage, which ends the run: the first clash found is the one reported, and later checks may
 * lean on earlier ones. TextGoesToStandardOutput settles where the text goes for the --log and
 * --manifest checks.
 */
#include "command_line/command_usage.h"

#include "platform/failure.h"
#include "platform/quoting.h"
#include "platform/replacement.h"

#include <utility>

namespace {

constexpr std::string_view USAGE =
    R"(Usage: verbascii                           the interactive dialog
  or:  verbascii [OPTION]... FILE...         convert to standard output
  or:  verbascii [OPTION]... -o OUTPUT FILE  convert one FILE to OUTPUT
  or:  verbascii [OPTION]... -d DIR FILE...  convert each FILE to DIR/NAME.txt
  or:  verbascii [OPTION]... -r -d DIR FOLDER...  convert a whole tree
Convert Verbatile documents to plain text: formatting codes are removed,
footnotes become numbered references with their notes listed at the end,
bibliography entries move to two lists at the end.

A FILE of - is standard input (not with -d).

)";

constexpr std::string_view EXIT_STATUS =
    R"(
Exit status: 0 when every FILE was converted, 1 when one failed, 2 for a
wrong command line, 128+N when stopped by signal N.
)";

// A pattern is matched against base names, which are never empty and
// never hold a '/'.
void CheckPatterns(const CommandOptions &options) {
  for (auto [patterns, name] :
       {std::pair{&options.include, "--include"},
        std::pair{&options.exclude, "--exclude"},
        std::pair{&options.excludeDir, "--exclude-dir"}})
    for (const std::string &pattern : *patterns)
      if (pattern.empty() || pattern.find('/') != std::string::npos)
        FailUsage(std::string(name) + " pattern " + QuotedWord(pattern) +
                  (pattern.empty() ? " is empty" : " holds a '/'") +
                  ": it can never match a base name");
}

} // namespace

// The header's extern declaration gives this const external linkage; without it the name would be
// private to this file.
const std::string_view VERSION_TEXT =
    R"(verbascii 1.1
Copyright (C) 2026 The verbascii developers.
License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law.
)";

std::string HelpText() {
  return std::string(USAGE) + OptionsHelp() + std::string(EXIT_STATUS);
}

bool TextGoesToStandardOutput(const CommandOptions &options) {
  return options.outputDirectory.empty() &&
         (options.output.empty() || options.output == "-");
}

void CheckOptions(const CommandOptions &options) {
  bool toDirectory = !options.outputDirectory.empty();
  if (options.namesFromFile && !options.files.empty())
    FailUsage("extra operand " + QuotedWord(options.files.front()) +
              ": file operands cannot be combined with --files0-from");
  if (!options.namesFromFile && options.files.empty())
    FailUsage("missing file operand");
  if (!options.output.empty() && toDirectory)
    FailUsage("-o cannot be combined with -d");
  // With --files0-from the number of names is not known yet, so -o is refused even for a list of
  // one.
  if (!options.output.empty() &&
      (options.namesFromFile || options.files.size() != 1))
    FailUsage("-o takes exactly one FILE");
  if (toDirectory)
    for (const std::string &file : options.files)
      if (file == "-")
        FailUsage("-d cannot convert standard input");
  // Zero, which means -j was not given, and an explicit -j 1 both pass.
  if (!toDirectory && options.jobs > 1)
    FailUsage("-j greater than 1 needs -d");
  if (options.raw && options.form->escape != nullptr) // the dialog's bytes
    FailUsage("--raw cannot be combined with --format=" +
              std::string(options.form->name));
  if (options.log == "-" && TextGoesToStandardOutput(options))
    FailUsage("--log=- needs -d or -o: standard output holds the text");
  if (options.manifestGiven && TextGoesToStandardOutput(options))
    FailUsage("--manifest needs -d or -o OUTPUT: text on standard output has "
              "no name to check");
  // The output is a real name here: the check before has refused both an empty one and "-".
  if (options.manifestGiven && !toDirectory &&
      !OutputIsPutInPlace(options.output))
    FailUsage("--manifest lists only files put in place, and " +
              QuotedName(options.output) + " is written where it is");
  CheckPatterns(options);
  // The table's needsDirectory flag decides, so a new option that needs -d is covered by its row
  // alone.
  for (OptionName name : options.given) // the first given is named
    if (const OptionRow &row = RowNamed(name);
        row.needsDirectory && !toDirectory)
      FailUsage(ShortestForm(row) + " needs -d");
}
