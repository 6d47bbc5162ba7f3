/*
 * Turns the options into tasks, starts the conversion and ends the process. RunFiles gathers the
 * names and takes one of two ways. Without -d the tasks keep the order of the names, and a run
 * that is no batch is converted directly; with -d the outputs are planned under the directory. On
 * both ways KeepRunRecords comes before the first conversion, and the tasks reach RunBatch through
 * AddPlannedTasks or StartFolderPlan, not as an argument.
 */
#include "command_line/run_plan.h"

#include "batch/batch.h"
#include "batch/batch_fate.h"
#include "batch/operand_files.h"
#include "batch/run_records.h"
#include "batch/task_book.h"
#include "command_line/command_usage.h"
#include "convert/file_conversion.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/quoting.h"
#include "platform/status_line.h"
#include "platform/workers.h"

#include <string_view>

namespace {

// Standard input is the list of names already.
constexpr std::string_view DASH_IN_STANDARD_LIST =
    "when reading file names from standard input, no file name of '-' "
    "allowed";

// Both halves matter: without -d, a "-" in a list read from an ordinary file still means standard
// input.
bool IsDashInStandardList(const std::string &file,
                          const CommandOptions &options) {
  return file == "-" && options.namesFile == "-";
}

// NUL-ended names; the last may lack its NUL.
std::vector<std::string> NamesFrom(const std::string &namesFile) {
  std::string all = ReadWholeFile(namesFile);
  std::vector<std::string> names;
  // "a\0b" gives "a" and "b", and "a\0" gives "a" alone, since start then equals the size.
  // "a\0\0b" keeps an empty name in the middle, which TasksInTurn turns into a refused task. An
  // empty list gives no names.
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
    // An empty input stands for standard input and an empty output for standard output, so "-"
    // becomes "" in both.
    task.input = file == "-" ? "" : file;
    task.output = options.output == "-" ? "" : options.output;
    task.named = !options.namesFromFile;
    // Tests the name as given, not task.input, which is empty for "-" as well.
    if (file.empty()) {
      task.emptyName = true;
      task.refusal = ZERO_LENGTH_NAME;
    } else if (IsDashInStandardList(file, options)) {
      // Puts the "-" back, because RefuseRecordsInTurn takes an empty input for standard input.
      task.input = file;
      task.refusal = DASH_IN_STANDARD_LIST;
    }
    tasks.push_back(task);
  }
  return tasks;
}

BatchStyle StyleOf(const CommandOptions &options) {
  BatchStyle style;
  bool toDirectory = !options.outputDirectory.empty();
  // Without -d the tasks share one output and must follow each other, so there is one job. With
  // -d, -j 3 gives 3 and no -j gives the number of available processors.
  style.jobs = !toDirectory        ? 1
               : options.jobs != 0 ? options.jobs
                                   : AvailableProcessors();
  style.progress = toDirectory && !options.quiet && StandardErrorIsTerminal();
  style.summary = toDirectory && !options.quiet;
  style.verbose = options.verbose;
  style.quiet = options.quiet;
  // Zero shards means --shard was not given; K 2 of N 5 is shown as "2/5".
  if (options.shards != 0)
    style.shard =
        std::to_string(options.shard) + "/" + std::to_string(options.shards);
  style.logged = options.logGiven && !options.dryRun;
  style.manifest = options.manifestGiven && !options.dryRun;
  style.dryRun = options.dryRun;
  style.progress &= !options.dryRun;
  style.summary &= !options.dryRun;
  return style;
}

// No record may be an input, the -o output, or the standard output that
// holds the text.
void RefuseRecordsInTurn(const std::vector<FileTask> &tasks,
                         const CommandOptions &options) {
  // A task with an empty name has an empty input too, and would be mistaken for standard input
  // here.
  for (const FileTask &task : tasks)
    if (!task.emptyName)
      RefuseRecordsAt(task.input.empty() ? IdentityOfHandle(STANDARD_INPUT)
                                         : FactsOf(task.input).identity,
                      "the input " + ShownInput(task));
  if (TextGoesToStandardOutput(options))
    RefuseRecordsAt(IdentityOfHandle(STANDARD_OUTPUT),
                    "standard output, which holds the text");
  else
    RefuseRecordsAt(FactsOf(options.output).identity,
                    "the output " + QuotedName(options.output));
}

// One FILE to standard output or -o, without a batch's record: a failure is
// the run's.
[[noreturn]] void ConvertOne(const FileTask &task) {
  if (!task.refusal.empty())
    FailWithMessage(ShownInput(task), task.refusal);
  ConversionFacts facts = ConvertFile(task.input, task.output, false);
  if (!facts.otherFormat.empty())
    FailWithMessage(ShownInput(task), NotADocument(facts.otherFormat));
  // Warnings do not change the status: they are reported and the process still ends with 0.
  ReportWarnings(task.input, facts.warnings);
  EndProcess(0);
}

// Each FILE to standard output or to the one -o file, in order.
[[noreturn]] void RunInTurn(const CommandOptions &options,
                            const std::vector<std::string> &files) {
  std::vector<FileTask> tasks = TasksInTurn(options, files);
  // Must come before KeepRunRecords, so that a record naming an input or the output is refused
  // first.
  RefuseRecordsInTurn(tasks, options);
  KeepRunRecords();
  // front() relies on CheckOptions having refused an empty FILE list. An empty --files0-from list
  // does not get here, as IsBatch is true for it.
  if (!IsBatch(options))
    ConvertOne(tasks.front());
  AddPlannedTasks(std::move(tasks), true);
  RunBatch(StyleOf(options));
}

// A run whose files are planned at once: every operand and every file
// found under a folder, those of one output name side by side.
std::vector<FileTask> PlanWholeRun(const std::vector<std::string> &files,
                                   const DirectoryRun &run,
                                   const CommandOptions &options) {
  std::vector<BatchFile> found =
      FilesOfOperands(files, run.recursive, run.parents, run.dir, run.choice);
  // The refusal is set before planning, so PlanDirectoryOutputs already sees these files as
  // refused.
  for (BatchFile &file : found)
    if (IsDashInStandardList(file.file, options))
      file.refusal = DASH_IN_STANDARD_LIST;
  return PlanDirectoryOutputs(std::move(found), run.dir, run.noClobber,
                              run.share, run.dirIsNew, run.dryRun);
}

// Each FILE to its own output in DIR.
[[noreturn]] void RunIntoDirectory(const CommandOptions &options,
                                   const std::vector<std::string> &files) {
  // The members are filled by position, so their order must match DirectoryRun. Whether DIR is new
  // is noted now, before CreateDirectories below would change the answer.
  DirectoryRun run{options.outputDirectory,
                   !IsDirectory(options.outputDirectory),
                   options.recursive,
                   options.parents,
                   options.noClobber,
                   options.dryRun,
                   {options.include, options.exclude, options.excludeDir,
                    options.namesFromFile, options.ignoreCase},
                   {options.shard, options.shards}};
  // Only a folder walked alone goes to StartFolderPlan; other operands are all planned here before
  // the batch starts.
  if (IsWalkedAlone(files, run))
    StartFolderPlan(files.front(), run);
  else
    AddPlannedTasks(PlanWholeRun(files, run, options), true);
  KeepRunRecords();
  if (!options.dryRun && run.dirIsNew)
    CreateDirectories(run.dir);
  // A dry run leaves DIR unmade and only checks that it could be made.
  if (options.dryRun && run.dirIsNew)
    CheckDirectoriesCanBeMade(run.dir);
  // Follows CreateDirectories because a record file inside a new DIR cannot be opened until DIR
  // exists.
  if (!options.dryRun)
    OpenWaitingRecords();
  RunBatch(StyleOf(options));
}

} // namespace

// A single FILE with -o is no batch, but the same command with -v, --log or --manifest is one.
bool IsBatch(const CommandOptions &options) {
  return !options.outputDirectory.empty() || options.namesFromFile ||
         options.files.size() > 1 || options.verbose || options.logGiven ||
         options.manifestGiven;
}

void RunFiles(const CommandOptions &options) {
  std::vector<std::string> files =
      options.namesFromFile ? NamesFrom(options.namesFile) : options.files;
  // RunInTurn does not return, so the call after it is reached only with -d.
  if (options.outputDirectory.empty())
    RunInTurn(options, files);
  RunIntoDirectory(options, files);
}
