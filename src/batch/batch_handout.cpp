#include "batch/batch_parent.h"

#include "batch/batch_worker.h"
#include "batch/operand_files.h"
#include "batch/task_book.h"

#include <cstring>
#include <optional>

// Handing out: each task to a worker, refusals and skips settled on the
// way, a task whose claimant has no fate yet held back for it, and each
// worker kept a few tasks ahead.

namespace {

// A worker holds no more than this of input ahead, as far as it is known
// or estimated, and of names, well within its pipe.
constexpr unsigned long long AHEAD_BYTES = 256 * 1024;

constexpr std::size_t AHEAD_NAMES = 16 * 1024;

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

} // namespace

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
