#include "front/batch.h"

#include "front/batch_progress.h"
#include "front/batch_worker.h"
#include "front/file_conversion.h"
#include "platform/console.h"
#include "platform/workers.h"

#include <csignal>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <optional>

// The parent's side of a batch: hands tasks out to workers, takes back
// those of a worker that ended, and keeps the count.

namespace {

constexpr std::size_t NO_TASK = static_cast<std::size_t>(-1);

const std::vector<FileTask> *Tasks;
BatchStyle Style;
std::size_t NextToHandOut = 0;

[[noreturn]] void Stop(int signal) {
  StopWorkers();
  WriteSummary(", " + std::to_string(TasksLeft()) + " not converted (stopped)");
  EndBySignal(signal);
}

// What the parent knows of each running worker. A worker holds a few
// small tasks ahead, so that it never waits for the parent between them.
struct WorkerLoad {
  std::deque<std::size_t> given;     // given, not yet converted, in order
  std::deque<std::size_t> unwritten; // converted, not yet in place
  bool askedToWriteOut = false;
};

constexpr std::size_t AHEAD_TASKS = 16;
constexpr unsigned long long AHEAD_BYTES = 256 * 1024;

std::map<int, WorkerLoad> Workers;

// Tasks whose worker ended before their outputs were in place. A list,
// since a deque allocates as it is made, before main can say what a lack
// of memory means.
std::list<std::size_t> Returned;

// The next task that needs a worker; refusals and skips are accounted on
// the way.
std::optional<std::size_t> NextTaskForAWorker() {
  if (!Returned.empty()) {
    std::size_t task = Returned.front();
    Returned.pop_front();
    return task;
  }
  for (; NextToHandOut < Tasks->size(); ++NextToHandOut) {
    const FileTask &task = (*Tasks)[NextToHandOut];
    if (task.skipped) {
      CountSkipped();
    } else if (!task.refusal.empty()) {
      ReportAboveProgress("verbascii: " + ShownInputName(task.input) + ": " +
                          task.refusal + "\n");
      CountFinished(NextToHandOut, false);
    } else {
      return NextToHandOut++;
    }
  }
  return std::nullopt;
}

bool HoldsEnough(const WorkerLoad &load) {
  unsigned long long bytes = 0;
  for (std::size_t task : load.given)
    bytes += (*Tasks)[task].bytes;
  return load.given.size() >= AHEAD_TASKS ||
         (!load.given.empty() && bytes >= AHEAD_BYTES);
}

// Gives the worker tasks until it holds enough; with none left and none
// to convert, asks it to write out what it holds.
void TopUp(int worker, WorkerLoad &load) {
  std::vector<std::size_t> more;
  while (!HoldsEnough(load))
    if (std::optional<std::size_t> task = NextTaskForAWorker()) {
      load.given.push_back(*task);
      more.push_back(*task);
    } else {
      break;
    }
  if (!more.empty()) {
    load.askedToWriteOut = false;
    return GiveTasks(worker, more);
  }
  if (load.given.empty() && !load.unwritten.empty() && !load.askedToWriteOut) {
    load.askedToWriteOut = true;
    GiveTasks(worker, {&WRITE_OUT_NOW, 1});
  }
}

// Where no further worker can be made (too few descriptors or processes),
// the workers there are do the rest; with none, the task fails.
void StartWorkerFor(std::size_t task) {
  int worker = StartWorker(Style.progress);
  if (worker == 0)
    WorkOnTasks(*Tasks);
  if (worker > 0) {
    Workers[worker].given.push_back(task);
    return GiveTasks(worker, {&task, 1});
  }
  if (!Workers.empty()) {
    Style.jobs = static_cast<unsigned>(Workers.size());
    Returned.push_front(task);
    return;
  }
  // Said once: what stops one worker stops the next.
  static bool told = false;
  if (!told)
    ReportAboveProgress(std::string("verbascii: cannot start a worker "
                                    "process: ") +
                        std::strerror(-worker) + "\n");
  told = true;
  CountFinished(task, false);
}

// Starts workers up to the number of jobs while tasks wait, each with one,
// then tops every worker up.
void HandOutTasks() {
  while (Workers.size() < Style.jobs)
    if (std::optional<std::size_t> task = NextTaskForAWorker())
      StartWorkerFor(*task);
    else
      break;
  for (auto &[worker, load] : Workers)
    TopUp(worker, load);
}

bool AnyTaskHeld() {
  for (const auto &[worker, load] : Workers)
    if (!load.given.empty() || !load.unwritten.empty())
      return true;
  return false;
}

// The task a worker was converting has failed with the worker; had it none,
// the first of its outputs being written out. The others go to another
// worker, in their order.
void WorkerEnded(const WorkerEvent &event) {
  WorkerLoad load = Workers[event.worker];
  Workers.erase(event.worker);
  std::deque<std::size_t> &first =
      load.given.empty() ? load.unwritten : load.given;
  std::size_t failed = NO_TASK;
  if (!first.empty()) {
    failed = first.front();
    first.pop_front();
  }
  Returned.insert(Returned.end(), load.unwritten.begin(), load.unwritten.end());
  Returned.insert(Returned.end(), load.given.begin(), load.given.end());
  if (failed == NO_TASK)
    return;
  bool readerGone = event.signal == SIGPIPE ||
                    (event.signal == 0 && event.status == 128 + SIGPIPE);
  if (readerGone) // its reader has gone: so has ours
    Stop(SIGPIPE);
  if (event.signal != 0)
    ReportAboveProgress("verbascii: " + ShownInputName((*Tasks)[failed].input) +
                        ": conversion ended by signal " +
                        std::to_string(event.signal) + "\n");
  CountFinished(failed, event.signal == 0 && event.status == 0);
}

// Outputs come in place in the order converted; the last may be the one
// just converted, written as it went or with its group.
void TaskWritten(WorkerLoad &load, std::size_t task) {
  if (!load.unwritten.empty() && load.unwritten.front() == task)
    load.unwritten.pop_front();
  else
    load.given.pop_front();
  CountFinished(task, true);
}

void Take(const WorkerEvent &event) {
  switch (event.kind) {
  case WorkerEvent::TASK_CONVERTED:
    CountConverted(event.task);
    Workers[event.worker].given.pop_front();
    return Workers[event.worker].unwritten.push_back(event.task);
  case WorkerEvent::TASK_WRITTEN:
    return TaskWritten(Workers[event.worker], event.task);
  case WorkerEvent::ERRORS:
    return ReportAboveProgress(event.errors);
  case WorkerEvent::WORKER_ENDED:
    return WorkerEnded(event);
  }
}

} // namespace

void RunBatch(const std::vector<FileTask> &tasks, const BatchStyle &style) {
  Tasks = &tasks;
  Style = style;
  StartCount(tasks, style);
  HoldStopSignals();
  for (HandOutTasks(); AnyTaskHeld(); HandOutTasks()) {
    std::vector<WorkerEvent> events =
        WaitForWorkers(Style.progress ? REDRAW_MS : -1);
    if (int signal = StopSignalReceived())
      Stop(signal);
    for (const WorkerEvent &event : events)
      Take(event);
    RedrawProgress();
  }
  EndWorkers();
  WriteSummary("");
  EndProcess(AnyTaskFailed() ? 1 : 0);
}
