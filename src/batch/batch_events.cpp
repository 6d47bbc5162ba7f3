#include "batch/batch_parent.h"

#include "batch/batch_progress.h"
#include "batch/task_book.h"
#include "platform/quoting.h"

#include <algorithm>
#include <csignal>
#include <optional>

// What the workers tell: their results, the outputs put in place, the
// refusals and failures, and their ends, each task's fate settled from it.

namespace {

// The task a failure of the worker ends: the one it was converting, or,
// while it puts outputs in place, the first of those. None when it held
// none.
std::optional<std::size_t> TaskInWork(WorkerLoad &load) {
  std::optional<std::size_t> task;
  if (!load.writingOut && !load.given.empty()) {
    task = load.given.front();
    load.given.pop_front();
  } else if (!load.unwritten.empty()) {
    task = load.unwritten.front().first;
    load.unwritten.pop_front();
  }
  return task;
}

// A task ended by a failure: a file looked at whose format decides fails
// by what could not be done to read it; one looked at for the log keeps
// the failure it had.
void EndedInFailure(std::size_t task, const Outcome &failure) {
  auto look = Looks.find(task);
  if (look == Looks.end())
    return FinishFailed(task, failure);
  Outcome outcome =
      look->second.formatDecides ? failure : look->second.otherwise;
  Looks.erase(look);
  Finish(task, outcome);
}

// A name cut to fit its message is, as a rule, the task's own input or
// output name, and is given whole.
std::string WholeName(const std::string &shown, const FileTask &task) {
  if (shown.size() != FAILURE_NAME_ROOM)
    return shown;
  for (const std::string &name :
       {ShownInput(task), ShownOutputName(task.output)})
    if (name.size() > shown.size() && name.starts_with(shown))
      return name;
  return shown;
}

// The worker names the task its failure ended.
void WorkerFailed(WorkerLoad &load, const std::string &payload) {
  std::size_t task;
  FailureReport failure = DecodeFailure(payload, task);
  load.failed = true;
  bool given = std::erase(load.given, task) != 0;
  bool unwritten = std::erase_if(load.unwritten, [&](const auto &entry) {
                     return entry.first == task;
                   }) != 0;
  if (given || unwritten)
    EndedInFailure(
        task, Failed(WholeName(failure.shown, TaskAt(task)), failure.problem));
}

// Which of the tasks a worker held it was working on when it ended
// without telling: the one it was placing, or the one it was given alone;
// none where it held several it had not told of. Those are then handed out
// one at a time, so that the next end names its task.
std::optional<std::size_t> TaskItEndedIn(WorkerLoad &load) {
  if (load.writingOut || load.given.size() <= 1)
    return TaskInWork(load);
  Suspects.insert(load.given.begin(), load.given.end());
  return std::nullopt;
}

// Outputs come in place in the order converted; for records, those
// linked are settled at once, their lines held until their names are on
// disk.
void Placed(WorkerLoad &load, const std::string &payload, bool linked) {
  load.writingOut = false;
  for (std::size_t task : DecodeTasks(payload)) {
    auto held =
        std::find_if(load.unwritten.begin(), load.unwritten.end(),
                     [&](const auto &entry) { return entry.first == task; });
    if (held == load.unwritten.end())
      continue;
    Outcome outcome{.fate = Fate::CONVERTED, .facts = std::move(held->second)};
    load.unwritten.erase(held);
    if (linked)
      AddLinked(load.linked, TaskAt(task).output);
    Finish(task, outcome, linked ? &load.linked.records : nullptr);
  }
}

void Synced(WorkerLoad &load) {
  ReleaseRecords(load.linked.records);
  load.linked.names.clear();
}

// What the worker still held goes to another, in its order. A worker that
// ended without telling why fails the task in work; one whose reader has
// gone stops the run, as that reader has gone for all.
void WorkerEnded(const WorkerEvent &event) {
  WorkerLoad load = std::move(Workers[event.worker]);
  Workers.erase(event.worker);
  Leave(load.linked);
  if (event.signal != 0 || event.status != 0 || Stopping)
    SyncLeftLinked();
  if (Stopping)
    return;
  std::optional<std::size_t> failed;
  if (!load.failed)
    failed = TaskItEndedIn(load);
  for (const auto &[task, facts] : load.unwritten)
    Returned.push_back(task);
  Returned.insert(Returned.end(), load.given.begin(), load.given.end());
  bool readerGone = event.signal == SIGPIPE ||
                    (event.signal == 0 && event.status == 128 + SIGPIPE);
  if (readerGone && !load.failed)
    Stop(SIGPIPE);
  if (!failed)
    return;
  Suspects.erase(*failed);
  std::string problem =
      event.signal != 0
          ? "conversion ended by signal " + std::to_string(event.signal)
          : "conversion ended with status " + std::to_string(event.status);
  EndedInFailure(*failed, Failed(ShownInput(TaskAt(*failed)), problem));
}

// What looking at a file found: another format's file is left alone, else
// the outcome held for it stands, with the input's size and digest.
void Looked(std::size_t task, ConversionFacts &facts) {
  auto look = Looks.find(task);
  Outcome outcome = look->second.otherwise;
  if (look->second.formatDecides && !facts.otherFormat.empty())
    outcome = {.fate = Fate::NOT_DOCUMENT};
  if (outcome.fate != Fate::SKIPPED)
    outcome.facts = std::move(facts);
  Looks.erase(look);
  Finish(task, outcome);
}

void Converted(WorkerLoad &load, std::size_t task, ConversionFacts &facts) {
  std::erase(load.given, task);
  Suspects.erase(task);
  StateOf(task).bytes = facts.bytesIn;
  if (Looks.count(task) != 0)
    return Looked(task, facts);
  if (!facts.otherFormat.empty())
    return Finish(task, {.fate = Fate::NOT_DOCUMENT, .facts = facts});
  BytesConverted += facts.bytesIn;
  ++FilesConverted;
  load.unwritten.emplace_back(task, std::move(facts));
  CountConverted(task);
}

void ConvertedAll(WorkerLoad &load, const std::string &payload) {
  for (auto &[task, facts] : DecodeResults(payload))
    Converted(load, task, facts);
}

// An output that what stands under its name kept out: the task fails.
void Refused(WorkerLoad &load, const std::string &payload) {
  std::size_t task;
  std::string problem = DecodeRefusal(payload, task);
  std::erase_if(load.unwritten,
                [&](const auto &entry) { return entry.first == task; });
  const FileTask &file = TaskAt(task);
  FinishFailed(task,
               Failed(ShownInput(file),
                      "output " + QuotedName(file.output) + " " + problem));
}

void TakeMessage(const WorkerEvent &event) {
  WorkerLoad &load = Workers[event.worker];
  switch (event.message) {
  case WorkerMessage::RESULT:
    return ConvertedAll(load, event.text);
  case WorkerMessage::WRITING:
    load.writingOut = true;
    return;
  case WorkerMessage::PLACED:
    return Placed(load, event.text, false);
  case WorkerMessage::LINKED:
    return Placed(load, event.text, true);
  case WorkerMessage::SYNCED:
    return Synced(load);
  case WorkerMessage::REFUSED:
    return Refused(load, event.text);
  case WorkerMessage::FAILURE:
    return WorkerFailed(load, event.text);
  }
}

} // namespace

void Take(const WorkerEvent &event) {
  switch (event.kind) {
  case WorkerEvent::MESSAGE:
    return TakeMessage(event);
  case WorkerEvent::ERRORS:
    return ReportAboveProgress(event.text);
  case WorkerEvent::WORKER_ENDED:
    return WorkerEnded(event);
  }
}
