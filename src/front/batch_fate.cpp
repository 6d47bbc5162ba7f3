#include "front/batch_fate.h"

#include "common/checksum_line.h"
#include "common/json_text.h"
#include "front/batch_progress.h"
#include "front/run_records.h"
#include "front/task_book.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/quoting.h"

#include <map>
#include <string>

namespace {

BatchStyle Style;
bool LogEnded = false; // a line could not be written

// Indexed by the number of the Fate, so the order must be that of its enumerators: Fate::FAILED is
// 2 and gives "failed".
constexpr const char *STATUS[] = {"converted", "skipped", "failed", "stopped",
                                  "not_document"};

std::string ShownOutputName(const std::string &output) {
  return output.empty() ? "standard output" : QuotedName(output);
}

// The problem as the failure's message gives it, after the input's name.
std::string ErrorText(const FileTask &task, const FailureReport &failure) {
  // The log line already has the input's name, so it is left out here; any other name is kept in
  // front of the problem.
  if (failure.shown.empty() || failure.shown == ShownInputName(task.input))
    return failure.problem;
  return failure.shown + ": " + failure.problem;
}

// A dry run's lines wait for those of the tasks before them, so that the
// list is in the order of the files.
std::map<std::size_t, std::string> Unlisted;
std::size_t NextToList = 0;

// A dry run lists every fate on standard output, in -v's words.
void List(std::size_t task, const Outcome &outcome) {
  const FileTask &file = TaskAt(task);
  const std::string &problem = outcome.fate == Fate::FAILED
                                   ? ErrorText(file, outcome.failure)
                                   : outcome.facts.otherFormat;
  Unlisted[task] = FateLine(file, outcome.fate, problem) + "\n";
  for (auto next = Unlisted.begin();
       next != Unlisted.end() && next->first == NextToList;
       next = Unlisted.erase(next), ++NextToList)
    WriteConsoleName(next->second);
}

// A failure is always told, in its own words; with -v so is every other
// fate.
void Show(const FileTask &task, const Outcome &outcome) {
  // Gathered into one string, warnings first, so that the progress line is erased once for all of
  // a task's lines.
  std::string text;
  for (const std::string &warning : outcome.facts.warnings)
    text += "verbascii: " + ShownInputName(task.input) + ": " + warning + "\n";
  const FailureReport &failure = outcome.failure;
  // Quiet drops only this message; the failure is still counted and logged.
  if (outcome.fate == Fate::FAILED && !outcome.quiet)
    text +=
        "verbascii: " + (failure.shown.empty() ? "" : failure.shown + ": ") +
        failure.problem + "\n";
  if (outcome.fate == Fate::NOT_DOCUMENT ||
      (Style.verbose && outcome.fate != Fate::FAILED))
    text += "verbascii: " +
            FateLine(task, outcome.fate, outcome.facts.otherFormat) + "\n";
  if (!text.empty())
    ReportAboveProgress(text);
}

// A name as JSON: the standard streams as "-"; a name that is not UTF-8
// also exactly, in base64.
std::string NameFields(const char *key, const std::string &name) {
  std::string value = name.empty() ? "-" : name;
  std::string fields = "\"" + std::string(key) + "\":" + JsonString(value);
  if (!IsUtf8(value))
    fields += ",\"" + std::string(key) + "_base64\":\"" + Base64(value) + "\"";
  return fields;
}

std::string Numbers(const unsigned long long *numbers, std::size_t count) {
  std::string list = "[";
  for (std::size_t i = 0; i < count; ++i)
    list += (i ? "," : "") + std::to_string(numbers[i]);
  return list + "]";
}

// The input's size and SHA-256, for a file read and not converted.
std::string InputFields(const ConversionFacts &facts) {
  return ",\"bytes_in\":" + std::to_string(facts.bytesIn) +
         ",\"sha256_in\":" + JsonString(facts.sha256In);
}

std::string FactFields(const ConversionFacts &facts) {
  std::string warnings = "[";
  // The list starts as "[", one character long, so only a later warning gets a comma before it.
  for (const std::string &warning : facts.warnings)
    warnings += (warnings.size() > 1 ? "," : "") + JsonString(warning);
  return ",\"bytes_in\":" + std::to_string(facts.bytesIn) +
         ",\"bytes_out\":" + std::to_string(facts.bytesOut) +
         ",\"sha256_in\":" + JsonString(facts.sha256In) +
         ",\"sha256_out\":" + JsonString(facts.sha256Out) +
         ",\"footnotes\":" + Numbers(facts.footnotes, 3) +
         ",\"bibliography\":" + Numbers(facts.bibliography, 2) +
         ",\"warnings\":" + warnings + "]";
}

// The records' lines not yet written: those of one batch of fates go out
// together, with one write, and at the latest once this much waits.
std::string UnwrittenLog, UnwrittenManifest;
constexpr std::size_t RECORDS_WAITING = 64 * 1024;

void WriteRecordLines(const RecordFile &file, std::string &lines, bool &on) {
  if (!lines.empty() && on && !AppendRecordLine(file, lines)) {
    on = false;
    LogEnded = true;
  }
  lines.clear();
}

// One JSON object on one line, written whole: a run ended at any moment
// leaves only whole lines. A line that cannot be written ends the log, and
// the run.
void Log(const FileTask &task, const Outcome &outcome) {
  if (!Style.logged)
    return;
  std::string line = "{" + NameFields("input", task.input) + "," +
                     NameFields("output", task.output) + ",\"status\":\"" +
                     STATUS[static_cast<int>(outcome.fate)] + "\"";
  if (outcome.fate == Fate::CONVERTED)
    line += FactFields(outcome.facts);
  else if (!outcome.facts.sha256In.empty())
    line += InputFields(outcome.facts);
  if (outcome.fate == Fate::FAILED)
    line += ",\"error\":" + JsonString(ErrorText(task, outcome.failure));
  if (outcome.fate == Fate::NOT_DOCUMENT)
    line += ",\"format\":" + JsonString(outcome.facts.otherFormat);
  if (!Style.shard.empty())
    line += ",\"shard\":\"" + Style.shard + "\"";
  line += "}\n";
  UnwrittenLog += line;
  if (UnwrittenLog.size() >= RECORDS_WAITING)
    WriteRecordLines(RunLog, UnwrittenLog, Style.logged);
}

// An output in place gets its line in the manifest, as the log's is
// written: whole, once the output is on disk.
void ListInManifest(const FileTask &task, const Outcome &outcome) {
  if (!Style.manifest || outcome.fate != Fate::CONVERTED)
    return;
  UnwrittenManifest += ChecksumLine(outcome.facts.sha256Out, task.output);
  if (UnwrittenManifest.size() >= RECORDS_WAITING)
    WriteRecordLines(RunManifest, UnwrittenManifest, Style.manifest);
}

} // namespace

std::string FateLine(const FileTask &task, Fate fate,
                     const std::string &problem) {
  std::string input = ShownInputName(task.input);
  switch (fate) {
  case Fate::CONVERTED:
    return input + " -> " + ShownOutputName(task.output);
  case Fate::SKIPPED:
    return input + ": skipped, " + ShownOutputName(task.output) + " exists";
  case Fate::FAILED:
    return input + ": " + problem;
  case Fate::STOPPED:
    return input + ": stopped, not converted";
  case Fate::NOT_DOCUMENT:
    // Here problem holds the other format's name, which Show passes in from the facts.
    return input + ": " + NotADocument(problem);
  }
  return input;
}

void StartFates(const BatchStyle &style) {
  Style = style;
  StartCount(style);
}

bool IsSettled(std::size_t task) { return StateOf(task).settled; }

bool Settle(std::size_t task, const Outcome &outcome) {
  if (StateOf(task).settled)
    return false;
  MarkSettled(task);
  const FileTask &file = TaskAt(task);
  CountFate(task, outcome.fate, file.named, !outcome.facts.warnings.empty());
  if (Style.dryRun)
    List(task, outcome);
  else
    Show(file, outcome);
  Log(file, outcome);
  ListInManifest(file, outcome);
  return true;
}

bool LogFailed() { return LogEnded; }

void WriteRecords() {
  WriteRecordLines(RunLog, UnwrittenLog, Style.logged);
  WriteRecordLines(RunManifest, UnwrittenManifest, Style.manifest);
}

void SettleTheRestStopped() {
  for (std::size_t task = FirstHeldTask(); task < PlannedTasks(); ++task)
    Settle(task, {.fate = Fate::STOPPED});
}
