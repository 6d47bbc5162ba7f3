#include "batch/batch_fate.h"

#include "batch/batch_progress.h"
#include "batch/checksum_line.h"
#include "batch/json_text.h"
#include "batch/run_records.h"
#include "batch/task_book.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/quoting.h"

#include <map>
#include <string>
#include <string_view>

namespace {

BatchStyle Style;
bool LogEnded = false; // a line could not be written

// The problem as the failure's message gives it, after the input's name.
std::string ErrorText(const FileTask &task, const FailureReport &failure) {
  if (failure.shown.empty() || failure.shown == ShownInput(task))
    return failure.problem;
  return failure.shown + ": " + failure.problem;
}

// What a fate's line names besides the file's: a link's target, or the
// format of a file left alone.
const std::string &Named(const Outcome &outcome) {
  return outcome.fate == Fate::LINK ? outcome.linkTarget
                                    : outcome.facts.otherFormat;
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
                                   : Named(outcome);
  Unlisted[task] = FateLine(file, outcome.fate, problem) + "\n";
  for (auto next = Unlisted.begin();
       next != Unlisted.end() && next->first == NextToList;
       next = Unlisted.erase(next), ++NextToList)
    WriteConsoleName(next->second);
}

// True when the style shows what is told so.
bool Shows(Told told) {
  return told == Told::ALWAYS || Style.verbose ||
         (told == Told::BY_DEFAULT && !Style.quiet);
}

// Each fate's line as the list of fates says who sees it, a failure in its
// own words; warnings are seen by default.
void Show(const FileTask &task, const Outcome &outcome) {
  std::string text;
  for (const std::string &warning : outcome.facts.warnings)
    if (Shows(Told::BY_DEFAULT))
      text += "verbascii: " + ShownInput(task) + ": " + warning + "\n";
  const FailureReport &failure = outcome.failure;
  if (outcome.fate == Fate::FAILED && !outcome.quiet)
    text +=
        "verbascii: " + (failure.shown.empty() ? "" : failure.shown + ": ") +
        failure.problem + "\n";
  const FateWords &words = FATES[static_cast<int>(outcome.fate)];
  if (outcome.fate != Fate::FAILED &&
      Shows(task.named ? words.toldNamed : words.told))
    text += "verbascii: " + FateLine(task, outcome.fate, Named(outcome)) + "\n";
  if (!text.empty())
    ReportAboveProgress(text);
}

// The fields of one log line, each added to its end as "key":value, after
// a comma unless it is the first.
void AddKey(std::string &line, std::string_view key) {
  if (line.back() != '{')
    line += ',';
  line += '"';
  line += key;
  line += "\":";
}

void AddText(std::string &line, std::string_view key, std::string_view text) {
  AddKey(line, key);
  AppendJsonString(line, text);
}

void AddNumber(std::string &line, std::string_view key,
               unsigned long long number) {
  AddKey(line, key);
  line += std::to_string(number);
}

void AddNumbers(std::string &line, std::string_view key,
                const unsigned long long *numbers, std::size_t count) {
  AddKey(line, key);
  for (std::size_t i = 0; i < count; ++i)
    line += (i ? "," : "[") + std::to_string(numbers[i]);
  line += ']';
}

// Bytes of a name as text, and, where they are not UTF-8, exactly in
// base64 too.
void AddBytes(std::string &line, std::string_view key, std::string_view value) {
  AddText(line, key, value);
  if (!IsUtf8(value))
    AddText(line, std::string(key) + "_base64", Base64(value));
}

// A name: the standard streams as "-".
void AddName(std::string &line, std::string_view key, const std::string &name) {
  AddBytes(line, key, name.empty() ? std::string_view("-") : name);
}

// What a file's run found, each field written here once, in the order of
// the log's lines: the size and SHA-256 of an input read, converted or
// not, and of a converted one's output, its notes and warnings.
void AddFacts(std::string &line, const Outcome &outcome) {
  const ConversionFacts &facts = outcome.facts;
  bool converted = outcome.fate == Fate::CONVERTED;
  bool read = converted || !facts.sha256In.empty();
  if (read)
    AddNumber(line, "bytes_in", facts.bytesIn);
  if (converted)
    AddNumber(line, "bytes_out", facts.bytesOut);
  if (read)
    AddText(line, "sha256_in", facts.sha256In);
  if (!converted)
    return;
  AddText(line, "sha256_out", facts.sha256Out);
  AddNumbers(line, "footnotes", facts.footnotes, 3);
  AddNumbers(line, "bibliography", facts.bibliography, 2);
  AddKey(line, "warnings");
  line += '[';
  for (std::size_t i = 0; i < facts.warnings.size(); ++i) {
    if (i != 0)
      line += ',';
    AppendJsonString(line, facts.warnings[i]);
  }
  line += ']';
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

// A fate's line: the names, the status and what the file's run found.
void AppendLogLine(std::string &line, const FileTask &task,
                   const Outcome &outcome) {
  line += '{';
  if (task.emptyName) { // neither a file nor a standard stream
    AddText(line, "input", "");
    AddText(line, "output", "");
  } else {
    AddName(line, "input", task.input);
    AddName(line, "output", task.output);
  }
  AddText(line, "status", FATES[static_cast<int>(outcome.fate)].status);
  AddFacts(line, outcome);
  if (outcome.fate == Fate::FAILED)
    AddText(line, "error", ErrorText(task, outcome.failure));
  if (outcome.fate == Fate::NOT_DOCUMENT)
    AddText(line, "format", outcome.facts.otherFormat);
  if (outcome.fate == Fate::LINK)
    AddBytes(line, "target", outcome.linkTarget);
  if (!Style.shard.empty())
    AddText(line, "shard", Style.shard);
  line += "}\n";
}

// Lines wait to be written together, until this much waits.
void WriteOnceFull(const RecordFile &file, std::string &lines, bool &on) {
  if (lines.size() >= RECORDS_WAITING)
    WriteRecordLines(file, lines, on);
}

// One JSON object on one line, written whole: a run ended at any moment
// leaves only whole lines. A line that cannot be written ends the log, and
// the run.
void Log(const FileTask &task, const Outcome &outcome, HeldRecords *held) {
  if (!Style.logged)
    return;
  AppendLogLine(held ? held->log : UnwrittenLog, task, outcome);
  WriteOnceFull(RunLog, UnwrittenLog, Style.logged);
}

// An output in place gets its line in the manifest, as the log's is
// written: whole, once the output is on disk.
void ListInManifest(const FileTask &task, const Outcome &outcome,
                    HeldRecords *held) {
  if (!Style.manifest || outcome.fate != Fate::CONVERTED)
    return;
  (held ? held->manifest : UnwrittenManifest) +=
      ChecksumLine(outcome.facts.sha256Out, task.output);
  WriteOnceFull(RunManifest, UnwrittenManifest, Style.manifest);
}

} // namespace

std::string ShownInput(const FileTask &task) {
  return task.emptyName ? QuotedName("") : ShownInputName(task.input);
}

std::string FateLine(const FileTask &task, Fate fate,
                     const std::string &problem) {
  std::string input = ShownInput(task);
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
    return input + ": " + NotADocument(problem);
  case Fate::LINK:
    return input + ": symbolic link to " + QuotedName(problem) +
           ", not followed";
  }
  return input;
}

void StartFates(const BatchStyle &style) {
  Style = style;
  StartCount(style);
}

bool IsSettled(std::size_t task) { return StateOf(task).settled; }

bool Settle(std::size_t task, const Outcome &outcome, HeldRecords *held) {
  if (StateOf(task).settled)
    return false;
  MarkSettled(task);
  const FileTask &file = TaskAt(task);
  CountFate(task, outcome.fate, file.named, !outcome.facts.warnings.empty());
  if (Style.dryRun)
    List(task, outcome);
  else
    Show(file, outcome);
  Log(file, outcome, held);
  ListInManifest(file, outcome, held);
  return true;
}

void ReleaseRecords(HeldRecords &held) {
  UnwrittenLog += held.log;
  UnwrittenManifest += held.manifest;
  held.log.clear();
  held.manifest.clear();
  WriteOnceFull(RunLog, UnwrittenLog, Style.logged);
  WriteOnceFull(RunManifest, UnwrittenManifest, Style.manifest);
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
