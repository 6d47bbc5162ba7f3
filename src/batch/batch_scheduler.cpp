#include "batch/batch.h"

#include "batch/batch_fate.h"
#include "batch/batch_messages.h"
#include "batch/batch_progress.h"
#include "batch/batch_worker.h"
#include "batch/directory_outputs.h"
#include "batch/operand_files.h"
#include "batch/task_book.h"
#include "convert/file_conversion.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/quoting.h"
#include "platform/workers.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <utility>

// The parent's side of a batch: hands tasks out to workers, takes back
// those of a worker that ended, and settles each file's fate from what its
// worker told. A task whose claimant (an earlier task of the same output)
// has no fate yet waits for it: only a file converted takes an output's
// name, so that a file of another format or one that cannot be read never
// makes a document fail. A task that cannot write its output is only
// looked at, to tell another format's file, left alone, from a document,
// which fails.

namespace {

BatchStyle Style;
std::size_t NextToHandOut = 0;
bool Stopping = false;

// Outputs in place and settled whose names are not yet on disk: a name of
// each of their folders, for the sync, and their records' lines, which wait
// for it.
struct Linked {
  std::vector<std::string> names;
  HeldRecords records;
};

// What the parent knows of each running worker. A worker holds a few
// small tasks ahead, so that it never waits for the parent between them.
struct WorkerLoad {
  std::deque<std::size_t> given; // given, not yet converted, in order
  // Converted, not yet in place, with what their conversions found.
  std::deque<std::pair<std::size_t, ConversionFacts>> unwritten;
  // In place, for records, with their names not yet on disk.
  Linked linked;
  bool askedToWriteOut = false;
  bool ended = false;      // let go: it writes out what it holds and ends
  bool writingOut = false; // putting its outputs in place
  bool failed = false;     // it told of the failure that ends it
};

// A worker holds no more than this of input ahead, as far as it is known
// or estimated, and of names, well within its pipe.
constexpr unsigned long long AHEAD_BYTES = 256 * 1024;
constexpr std::size_t AHEAD_NAMES = 16 * 1024;

// The mean size of the inputs converted so far: the estimate of an input
// whose size the plan did not tell (the files of a walk are not stat'ed).
unsigned long long BytesConverted = 0, FilesConverted = 0;

std::map<int, WorkerLoad> Workers;

// Tasks to hand out before the rest: those whose worker ended before their
// outputs were in place, those whose claimant's fate came, and failures to
// be read for the log. A list, since a deque allocates as it is made,
// before main can say what a lack of memory means.
std::list<std::size_t> Returned;

// Each task that waits for its claimant's fate, by its claimant.
std::map<std::size_t, std::size_t> WaitingFor;

// A task handed out to be looked at, and its outcome unless it is another
// format's file, or, where the format does not decide, in any case.
struct Look {
  Outcome otherwise;
  bool formatDecides = true;
};
std::map<std::size_t, Look> Looks;

// Tasks a worker held when it ended without telling which it was on: each
// is handed out alone until it is told of.
std::set<std::size_t> Suspects;

Outcome Failed(const std::string &shown, const std::string &problem) {
  return {.fate = Fate::FAILED, .failure = {shown, problem}};
}

// Settles the task, and frees the one that waited for its fate; with held,
// its records' lines wait there.
void Finish(std::size_t task, const Outcome &outcome,
            HeldRecords *held = nullptr) {
  if (!Settle(task, outcome, held))
    return;
  // The task whose output has the name: itself once converted, or skipped
  // as its output is there, else its claimant's holder.
  std::size_t claimant = TaskAt(task).claimant;
  bool holds = outcome.fate == Fate::CONVERTED || outcome.fate == Fate::SKIPPED;
  StateOf(task).holder = holds                 ? task
                         : claimant != NO_TASK ? StateOf(claimant).holder
                                               : NO_TASK;
  if (auto waiting = WaitingFor.find(task); waiting != WaitingFor.end()) {
    Returned.push_back(waiting->second);
    WaitingFor.erase(waiting);
  }
}

// A failure: for a log, once the input has been read for its size and
// SHA-256, where it can be.
void FinishFailed(std::size_t task, const Outcome &outcome) {
  if (!Style.logged || Stopping || TaskAt(task).input.empty())
    return Finish(task, outcome);
  Looks[task] = {outcome, false};
  Returned.push_back(task);
}

// The task's number as a worker is given it: to be looked at, when its
// output may not be written or its name is taken, or in a dry run.
std::size_t NumberGiven(std::size_t task) {
  if (Looks.count(task) != 0)
    return task | LOOK_ONLY;
  const FileTask &file = TaskAt(task);
  std::size_t holder =
      file.claimant != NO_TASK ? StateOf(file.claimant).holder : NO_TASK;
  if (!file.outputRefusal.empty())
    Looks[task] = {Failed(ShownInput(file), file.outputRefusal)};
  else if (holder != NO_TASK)
    Looks[task] = {
        Failed(ShownInput(file), CollisionProblem(file, TaskAt(holder)))};
  else if (file.skippedIfDocument)
    Looks[task] = {{.fate = Fate::SKIPPED}};
  else if (Style.dryRun)
    Looks[task] = {{.fate = Fate::CONVERTED}};
  else
    return task;
  return task | LOOK_ONLY;
}

GivenTask AsGiven(std::size_t task) {
  return {NumberGiven(task), TaskPayload(TaskAt(task))};
}

// The next task that needs a worker; refusals and skips are settled on the
// way, and a task whose claimant has no fate yet waits for it.
std::optional<std::size_t> NextTaskForAWorker() {
  while (Returned.empty() && (NextToHandOut < PlannedTasks() ||
                              (!PlanComplete() && PlanNextPart()))) {
    if (NextToHandOut == PlannedTasks())
      continue; // a part with nothing in it
    std::size_t next = NextToHandOut++;
    const FileTask &task = TaskAt(next);
    if (task.skipped)
      Finish(next, {.fate = Fate::SKIPPED});
    else if (task.link)
      Finish(next, {.fate = Fate::LINK, .linkTarget = LinkTarget(task.input)});
    else if (!task.refusal.empty())
      FinishFailed(next, Failed(ShownInput(task), task.refusal));
    else if (task.claimant != NO_TASK && !IsSettled(task.claimant))
      WaitingFor[task.claimant] = next;
    else
      return next;
  }
  if (Returned.empty())
    return std::nullopt;
  std::size_t task = Returned.front();
  Returned.pop_front();
  return task;
}

// An input's size as the plan told it, or as those converted suggest; at
// the start, where nothing is known, a task at a time.
unsigned long long EstimatedBytes(std::size_t task) {
  unsigned long long bytes = StateOf(task).bytes;
  if (bytes != UNKNOWN_SIZE)
    return bytes;
  return FilesConverted != 0 ? BytesConverted / FilesConverted : AHEAD_BYTES;
}

bool HoldsEnough(const WorkerLoad &load) {
  unsigned long long bytes = 0;
  std::size_t names = 0;
  for (std::size_t task : load.given) {
    if (Suspects.count(task) != 0)
      return true; // alone
    bytes += EstimatedBytes(task);
    names += TaskAt(task).input.size() + TaskAt(task).output.size();
  }
  return load.given.size() >= AHEAD_TASKS ||
         (!load.given.empty() &&
          (bytes >= AHEAD_BYTES || names >= AHEAD_NAMES));
}

// Gives the worker tasks until it holds enough; with none left and none
// to convert, asks it to write out what it holds.
void TopUp(int worker, WorkerLoad &load) {
  std::vector<GivenTask> more;
  while (!HoldsEnough(load)) {
    std::optional<std::size_t> task = NextTaskForAWorker();
    if (!task)
      break;
    if (Suspects.count(*task) != 0 && !load.given.empty()) {
      Returned.push_front(*task);
      break;
    }
    load.given.push_back(*task);
    more.push_back(AsGiven(*task));
  }
  if (!more.empty()) {
    load.askedToWriteOut = false;
    return GiveTasks(worker, more);
  }
  if (load.given.empty() &&
      (!load.unwritten.empty() || !load.linked.names.empty()) &&
      !load.askedToWriteOut) {
    load.askedToWriteOut = true;
    GivenTask writeOut{WRITE_OUT_NOW, ""};
    GiveTasks(worker, {&writeOut, 1});
  }
}

// Where no further worker can be made (too few descriptors or processes),
// the workers there are do the rest; with none, the task fails, and what
// stops one worker stops the next: that is said once.
void StartWorkerFor(std::size_t task) {
  int worker = StartWorker(Style.progress);
  if (worker == 0)
    WorkOnTasks(Style.logged || Style.manifest, Workers.size(), Style.jobs);
  if (worker > 0) {
    Workers[worker].given.push_back(task);
    GivenTask given = AsGiven(task);
    return GiveTasks(worker, {&given, 1});
  }
  if (!Workers.empty()) {
    Style.jobs = static_cast<unsigned>(Workers.size());
    Returned.push_front(task);
    return;
  }
  static bool told = false;
  Outcome outcome = Failed("", std::string("cannot start a worker process: ") +
                                   std::strerror(-worker));
  outcome.quiet = told;
  told = true;
  Finish(task, outcome);
}

bool AnyTaskToHandOut() {
  return !Returned.empty() || NextToHandOut < PlannedTasks() ||
         !PlanComplete() || !WaitingFor.empty();
}

// Starts workers up to the number of jobs while tasks wait, each with one,
// then tops every worker up. A worker with no task left to convert once
// every task is handed out is let go: it writes out what it holds and
// ends, while the others finish.
void HandOutTasks() {
  DropSettledParts();
  while (Workers.size() < Style.jobs)
    if (std::optional<std::size_t> task = NextTaskForAWorker())
      StartWorkerFor(*task);
    else
      break;
  for (auto &[worker, load] : Workers) {
    if (load.ended)
      continue;
    if (!AnyTaskToHandOut() && load.given.empty()) {
      load.ended = true;
      EndWorker(worker);
    } else {
      TopUp(worker, load);
    }
  }
}

bool AnyTaskHeld() {
  for (const auto &[worker, load] : Workers)
    if (!load.given.empty() || !load.unwritten.empty())
      return true;
  return false;
}

[[noreturn]] void Stop(int signal);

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

// The output is in place, its name not yet on disk.
void AddLinked(Linked &linked, const std::string &output) {
  if (linked.names.empty() ||
      DirectoryPartOf(linked.names.back()) != DirectoryPartOf(output))
    linked.names.push_back(output);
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

// The outputs linked by workers let go, as they wrote out what they held,
// and by workers that ended before those names were on disk. The parent
// puts them there and records them: those of the workers let go at the
// end of the run with one sync, once no worker holds a task, where each
// would have made its own.
std::vector<Linked> LeftLinked;

void SyncLeftLinked() {
  std::vector<std::string_view> names;
  for (const Linked &linked : LeftLinked)
    names.insert(names.end(), linked.names.begin(), linked.names.end());
  SyncFileSystemsOf(names);
  for (Linked &linked : LeftLinked)
    ReleaseRecords(linked.records);
  LeftLinked.clear();
}

void Leave(Linked &linked) {
  if (!linked.names.empty())
    LeftLinked.push_back(std::move(linked));
  linked = {};
}

void SyncOnceNoTaskIsHeld() {
  if (AnyTaskHeld())
    return;
  for (auto &[worker, load] : Workers)
    if (load.ended)
      Leave(load.linked);
  if (!LeftLinked.empty())
    SyncLeftLinked();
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

// Every worker is stopped and waited for; the outputs they put in place
// before they ended are counted, and every file not settled by then is
// not converted. Without a signal the run ends as a failure does.
void Stop(int signal) {
  Stopping = true;
  for (const WorkerEvent &event : StopWorkers())
    Take(event);
  SyncLeftLinked();
  // The files not yet planned are not converted either: each is counted.
  do {
    SettleTheRestStopped();
    DropSettledParts();
  } while (!PlanComplete() && PlanNextPart());
  WriteRecords();
  WriteSummary();
  if (signal == 0)
    EndProcess(1);
  EndBySignal(signal);
}

// A log that ended ends the run: by the stop signal that came while it
// waited for room, or as a failure.
void StopIfLogEnded() {
  WriteRecords();
  if (LogFailed())
    Stop(StopSignalReceived());
}

// Waits for what the workers tell, takes it, and stops the run on a stop
// signal or when the log ended.
void TakeEvents() {
  StopIfLogEnded();
  std::vector<WorkerEvent> events =
      WaitForWorkers(Style.progress ? REDRAW_MS : -1);
  if (int signal = StopSignalReceived())
    Stop(signal);
  for (const WorkerEvent &event : events)
    Take(event);
  SyncOnceNoTaskIsHeld();
  StopIfLogEnded();
  RedrawProgress();
}

} // namespace

void RunBatch(const BatchStyle &style) {
  Style = style;
  StartFates(style);
  HoldStopSignals();
  for (HandOutTasks(); AnyTaskHeld() || AnyTaskToHandOut(); HandOutTasks())
    TakeEvents();
  EndWorkers();
  while (AnyWorkerLeft())
    TakeEvents();
  StopIfLogEnded();
  WriteSummary();
  EndProcess(AnyTaskFailed() ? 1 : 0);
}
