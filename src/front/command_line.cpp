/*
 * Carries a command line through to finished conversions. RunCommandLine parses and checks the
 * options, fills the shared Settings once, opens the log and turns each FILE into a FileTask. A
 * single plain FILE is then converted in this process, several or recorded ones go to RunBatch,
 * and a dry run only prints its plan. The order of the steps matters: contradictory options are
 * refused before a log is opened, and the log is compared with the inputs and outputs before text
 * is converted. Failures end the process where they are found, so later steps can rely on what
 * earlier ones checked.
 */
#include "front/command_line.h"

#include "common/settings.h"
#include "convert/note_files.h"
#include "front/batch.h"
#include "front/batch_fate.h"
#include "front/directory_outputs.h"
#include "front/file_conversion.h"
#include "front/run_records.h"
#include "platform/charset.h"
#include "platform/command_options.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/quoting.h"
#include "platform/replacement.h"
#include "platform/status_line.h"
#include "platform/workers.h"

#include <string_view>

namespace {

// Print writes this as it stands, so it brings its own last newline. The defaults and exit
// statuses promised here are set in code: the -j default in StyleOf, for one, and status 1 for
// refused files in ListPlan.
constexpr std::string_view HELP =
    R"(Usage: verbascii                           the interactive dialog
  or:  verbascii [OPTION]... FILE...         convert to standard output
  or:  verbascii [OPTION]... -o OUTPUT FILE  convert one FILE to OUTPUT
  or:  verbascii [OPTION]... -d DIR FILE...  convert each FILE to DIR/NAME.txt
  or:  verbascii [OPTION]... -r -d DIR FOLDER...  convert a whole tree
Convert Verbatile documents to plain text: formatting codes are removed,
footnotes become numbered references with their notes listed at the end,
bibliography entries move to two lists at the end.

A FILE of - is standard input (not with -d).

  -o, --output=OUTPUT      write to OUTPUT (- for standard output), replaced
                             only when complete; only with a single FILE
  -d, --output-dir=DIR     write each FILE to DIR/NAME.txt, NAME being the
                             FILE's base name without its last extension;
                             DIR is created if it is missing
  -r, --recursive          with -d, convert every regular file under a FILE
                             that is a folder, to DIR/REL/NAME.txt, REL
                             being its folder below that FILE
      --parents            with -d, keep each FILE's path under DIR:
                             DIR/PATH/NAME.txt
  -e, --encoding=CHARSET   the character set of the document's bytes above
                             0x7F (default CP437; any set of one byte per
                             character that iconv knows, or raw to keep the
                             bytes as they are)
      --eol=lf|crlf        line ends of the output (default lf)
      --raw                the dialog's bytes: -e raw --eol=crlf
  -j, --jobs=N             with -d, convert N files at once (default: one
                             per processor)
  -n, --no-clobber         with -d, skip a FILE whose output exists
  -q, --quiet              with -d, no progress line and no summary
      --force              convert a file whose first bytes are another
                             format's signature (PDF, ZIP, Word 97, PNG...)
                             too; without it such a file is left alone, and
                             is a failure only when named as a FILE
  -k, --keep-date          give each output (-o, -d) its input's access and
                             modification times
  -v, --verbose            a line on standard error for each FILE as its
                             fate is final: 'IN' -> 'OUT', skipped, failed
                             or stopped
      --log=FILE           append a JSON line for each FILE to FILE (- for
                             standard output, when the text goes elsewhere):
                             names, status, sizes, SHA-256 of input and
                             output, note counts, warnings, error
      --dry-run            with -d, list what would be done, one line per
                             FILE, and write nothing
      --include=GLOB       with -d, take only the files whose base names match
                             GLOB (repeatable), of those -r finds and
                             --files0-from lists; a FILE operand is
                             always taken
      --exclude=GLOB       with -d, leave out those files whose base names
                             match GLOB (repeatable)
      --exclude-dir=GLOB   with -r, leave out the folders whose names match
                             GLOB, with all under them (repeatable)
      --shard=K/N          with -d, convert only share K of N (0 <= K < N),
                             a file's share fixed by its output path below
                             DIR: N runs with the same command line cover
                             the whole run, as a job array's tasks
      --files0-from=F      read the FILEs from F, each ended by a NUL byte;
                             F - reads them from standard input
      --list-encodings     list the character sets -e takes, and exit
  -h, --help               show this help and exit
  -V, --version            show the version and exit

Exit status: 0 when every FILE was converted, 1 when one failed, 2 for a
wrong command line, 128+N when stopped by signal N.
)";

constexpr std::string_view VERSION =
    R"(verbascii 1.1
Copyright (C) 2026 The verbascii developers.
License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law.
)";

std::string CharsetList() {
  std::string list;
  for (const std::string &name : SingleByteCharsets())
    list += name + "\n";
  return list;
}

// Ends the process, so RunCommandLine needs no return after it. Of several such options the first
// one tested there wins, and none of them needs a FILE, as CheckOptions has not run yet.
void Print(std::string_view text) {
  WriteConsoleName(text);
  EndProcess(0);
}

// -o - is standard output, as it is to pandoc and curl.
bool TextGoesToStandardOutput(const CommandOptions &options) {
  // With -d the output option is empty too, so the directory has to be ruled out first.
  return options.outputDirectory.empty() &&
         (options.output.empty() || options.output == "-");
}

// Reports the first conflict found and ends the run. What passes without -d, -o or --files0-from
// has at least one operand, which the single conversion in RunCommandLine relies on when it takes
// the first task.
void CheckOptions(const CommandOptions &options) {
  bool toDirectory = !options.outputDirectory.empty();
  if (options.namesFromFile && !options.files.empty())
    FailUsage("extra operand " + QuotedWord(options.files.front()) +
              ": file operands cannot be combined with --files0-from");
  if (!options.namesFromFile && options.files.empty())
    FailUsage("missing file operand");
  if (!options.output.empty() && toDirectory)
    FailUsage("-o cannot be combined with -d");
  // A list from --files0-from has not been read yet and may hold any number of names, so -o is
  // refused with it outright.
  if (!options.output.empty() &&
      (options.namesFromFile || options.files.size() != 1))
    FailUsage("-o takes exactly one FILE");
  // Sees operands only; a - that comes from a list on standard input is refused later, through
  // IsDashInStandardList.
  if (toDirectory)
    for (const std::string &file : options.files)
      if (file == "-")
        FailUsage("-d cannot convert standard input");
  // 0 stands for no -j at all, and -j 1 asks for what happens without -d anyway, so both pass.
  if (!toDirectory && options.jobs > 1)
    FailUsage("-j greater than 1 needs -d");
  if (options.log == "-" && TextGoesToStandardOutput(options))
    FailUsage("--log=- needs -d or -o: standard output holds the text");
  // Options that mean something only with -d. A new one needs a pair here, or it would be ignored
  // silently without -d. A shard count of 0 means --shard was not given, since K < N makes N at
  // least 1.
  for (auto [given, name] :
       {std::pair{options.noClobber, "-n"}, std::pair{options.quiet, "-q"},
        std::pair{options.recursive, "-r"},
        std::pair{options.parents, "--parents"},
        std::pair{options.dryRun, "--dry-run"},
        std::pair{options.shards != 0, "--shard"},
        std::pair{!options.include.empty(), "--include"},
        std::pair{!options.exclude.empty(), "--exclude"},
        std::pair{!options.excludeDir.empty(), "--exclude-dir"}})
    if (given && !toDirectory)
      FailUsage(std::string(name) + " needs -d");
}

// The conversion's settings for this mode, made once.
// A character set of more than one byte per character cannot be mapped a
// byte at a time; "" would be iconv's name for the locale's own.
void SetUpConversions(const CommandOptions &options) {
  const std::string &charset = options.charset;
  if (charset.empty())
    FailUsage("option -e needs a character set, not ''");
  // iconv answers alike for a set it does not know and for one whose
  // module it could not map for lack of memory; its list tells them apart.
  if (!SetFilterCharset(Settings.filter, charset)) {
    if (IconvListsCharset(charset))
      FailOutOfMemory();
    FailUsage("unknown character set " + QuotedWord(charset));
  }
  // The width matters only when bytes are mapped; a set that maps nothing is let through.
  if (Settings.filter.mapsCharset && !IsSingleByteCharset(charset))
    FailUsage(QuotedWord(charset) +
              " is not a character set of one byte per character");
  // Either job alone is enough to need the filter: with --eol=lf line ends are still joined when
  // no character set is mapped. Only --eol=crlf without a mapping leaves both off.
  Settings.filter.joinsLineEnds = !options.crlfLineEnds;
  Settings.filtered =
      Settings.filter.mapsCharset || Settings.filter.joinsLineEnds;
  Settings.keepInputTimes = options.keepDate;
  Settings.convertOtherFormats = options.force;
  Settings.noteDirectory = TemporaryDirectory();
  ReportNoteFilesIn(Settings.noteDirectory);
  if (!options.outputDirectory.empty())
    KeepOutputsUnder(options.outputDirectory);
}

// Standard input is the list of names already.
constexpr std::string_view DASH_IN_STANDARD_LIST =
    "when reading file names from standard input, no file name of '-' "
    "allowed";

bool IsDashInStandardList(const std::string &file,
                          const CommandOptions &options) {
  // Both must be -. In a list read from a named file, TasksInTurn still takes - as standard input.
  return file == "-" && options.namesFile == "-";
}

// NUL-ended names; the last may lack its NUL.
std::vector<std::string> NamesFrom(const std::string &namesFile) {
  std::string all = ReadWholeFile(namesFile);
  std::vector<std::string> names;
  // "a", NUL, "b" gives a and b, and so does the same list with a NUL at its end, as the loop
  // stops once start reaches the size. Two NULs in a row give an empty name, which is kept so that
  // it is refused as a file and not lost. An empty list gives no names.
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos)
      end = all.size();
    names.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Each FILE to standard output or to the one -o file, in order.
std::vector<FileTask> TasksInTurn(const CommandOptions &options,
                                  const std::vector<std::string> &files) {
  std::vector<FileTask> tasks;
  for (const std::string &file : files) {
    FileTask task;
    // ConvertFile takes an empty input as standard input and an empty output as standard output,
    // so - becomes "" on both sides.
    task.input = file == "-" ? "" : file;
    task.output = options.output == "-" ? "" : options.output;
    // A file of another format counts as a failure only when the user named it as an operand, not
    // when a list brought it in.
    task.named = !options.namesFromFile;
    // An empty name has to be refused here: its task's input is already "", which would be read as
    // standard input.
    if (file.empty())
      task.refusal = "invalid zero-length file name";
    else if (IsDashInStandardList(file, options)) {
      // Puts the name back, so that reports show the - from the list and not "standard input".
      task.input = file;
      task.refusal = DASH_IN_STANDARD_LIST;
    }
    tasks.push_back(task);
  }
  return tasks;
}

// What the run would do, one line per FILE on standard output; nothing
// is written and no folder made. Refusals count as the run would count
// them.
[[noreturn]] void ListPlan(const std::vector<FileTask> &tasks) {
  std::string list;
  bool refused = false;
  for (const FileTask &task : tasks) {
    // Skipped is tested first, so a skipped task does not count as a failure even if it carries a
    // refusal.
    Fate fate = task.skipped           ? Fate::SKIPPED
                : task.refusal.empty() ? Fate::CONVERTED
                                       : Fate::FAILED;
    refused |= fate == Fate::FAILED;
    list += FateLine(task, fate, task.refusal) + "\n";
  }
  WriteConsoleName(list);
  EndProcess(refused ? 1 : 0);
}

// A batch: many FILEs, a folder, or a record of each FILE. Only a batch
// holds the stop signals, from here on, so that a stop at any moment
// still gets its summary; a single conversion stops as the signal says.
bool IsBatch(const CommandOptions &options) {
  // Asked before the names are read, so a list counts as a batch whatever its length. A single
  // FILE with -v or --log is one too. RunCommandLine asks twice, for the signals and for the way
  // to convert, and both answers must agree.
  return !options.outputDirectory.empty() || options.namesFromFile ||
         options.files.size() > 1 || options.verbose || options.logGiven;
}

BatchStyle StyleOf(const CommandOptions &options) {
  BatchStyle style;
  bool toDirectory = !options.outputDirectory.empty();
  // Without -d the texts share one output and must follow each other in order, hence one job. With
  // -d and no -j, a machine with 8 processors gets 8 jobs.
  style.jobs = !toDirectory        ? 1
               : options.jobs != 0 ? options.jobs
                                   : AvailableProcessors();
  // The progress line needs a terminal, while the summary is also written when standard error goes
  // to a file.
  style.progress = toDirectory && !options.quiet && StandardErrorIsTerminal();
  style.summary = toDirectory && !options.quiet;
  style.verbose = options.verbose;
  // The share as the user gave it: --shard=2/8 gives "2/8".
  if (options.shards != 0)
    style.shard =
        std::to_string(options.shard) + "/" + std::to_string(options.shards);
  // A dry run's log is never opened, only looked up, so there is nothing to write lines to.
  style.logged = options.logGiven && !options.dryRun;
  return style;
}

// No record may be an input, the -o output, or the standard output that
// holds the text.
void RefuseRecordsInTurn(const std::vector<FileTask> &tasks,
                         const CommandOptions &options) {
  // Compares identities and not names, so a log reached by another spelling or through a link is
  // still caught. For standard input the open handle is asked, which finds a log that was
  // redirected into it.
  for (const FileTask &task : tasks)
    RefuseRecordsAt(task.input.empty() ? IdentityOfHandle(STANDARD_INPUT)
                                       : FactsOf(task.input).identity,
                    "the input " + ShownInputName(task.input));
  // Finds a log that the shell has also made the target of standard output.
  if (TextGoesToStandardOutput(options))
    RefuseRecordsAt(IdentityOfHandle(STANDARD_OUTPUT),
                    "standard output, which holds the text");
  else
    RefuseRecordsAt(FactsOf(options.output).identity,
                    "the output " + QuotedName(options.output));
}

} // namespace

// Runs the whole command line, with each way through it meant to end the process. RunBatch must
// not return in the branch without -d, or control would go on to plan outputs for an empty
// directory name.
void RunCommandLine(int argc, char **argv) {
  // Comes first so that errors in the options are already reported in this style.
  ReportFailuresAs(FailureStyle::UNIX_MESSAGE);
  // Comes before any file is opened: a new file gets the lowest free descriptor, so if a standard
  // stream were closed, it could take that stream's place.
  KeepStandardStreamsTaken();
  CommandOptions options = ParseCommandOptions(argc, argv);
  if (options.help)
    Print(HELP);
  if (options.version)
    Print(VERSION);
  if (options.listEncodings)
    Print(CharsetList());
  CheckOptions(options);
  if (IsBatch(options))
    HoldStopSignals();
  SetUpConversions(options);
  // Opened after the checks, so that a refused command line leaves no log behind, but before
  // planning, which needs the log's identity to keep it apart from inputs and outputs.
  if (options.logGiven)
    OpenRunLog(options.log, options.dryRun);
  std::vector<std::string> files =
      options.namesFromFile ? NamesFrom(options.namesFile) : options.files;
  if (options.outputDirectory.empty()) {
    std::vector<FileTask> tasks = TasksInTurn(options, files);
    RefuseRecordsInTurn(tasks, options);
    // Reached only when no record turned out to be an input or the output, as RefuseRecordsInTurn
    // ends the run otherwise.
    KeepRunRecords();
    if (!IsBatch(options)) {
      const FileTask &task = tasks.front();
      if (!task.refusal.empty())
        FailWithMessage(ShownInputName(task.input), task.refusal);
      // No digests are needed: a log would have made this a batch.
      ConversionFacts facts = ConvertFile(task.input, task.output, false);
      // This FILE can only be an operand, so another format is a failure here and not a skip.
      if (!facts.otherFormat.empty())
        FailWithMessage(ShownInputName(task.input),
                        NotADocument(facts.otherFormat));
      // Warnings come once the text is written and leave the exit status at 0.
      ReportWarnings(task.input, facts.warnings);
      EndProcess(0);
    }
    RunBatch(tasks, StyleOf(options));
  }
  const std::string &dir = options.outputDirectory;
  std::vector<FileTask> tasks = PlanDirectoryOutputs(
      FilesOfOperands(files, options.recursive, options.parents, dir,
                      {options.include, options.exclude, options.excludeDir,
                       options.namesFromFile}),
      dir, options.noClobber);
  // Names from a list arrive after CheckOptions has looked at the operands, so a - among them is
  // caught here.
  for (FileTask &task : tasks)
    if (IsDashInStandardList(task.input, options))
      task.refusal = DASH_IN_STANDARD_LIST;
  if (options.shards != 0)
    std::erase_if(tasks, [&](const FileTask &task) {
      return ShareOf(task, dir, options.shards) != options.shard;
    });
  // Stands before the records are kept and DIR is made, so a dry run creates no folder.
  if (options.dryRun)
    ListPlan(tasks);
  KeepRunRecords();
  // Made only after planning, so a run refused while planning leaves no new folder behind.
  if (!IsDirectory(dir))
    CreateDirectories(dir);
  RunBatch(tasks, StyleOf(options));
}
