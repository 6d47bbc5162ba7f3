#include "front/batch.h"

#include "front/file_conversion.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/replacement.h"
#include "platform/status_line.h"
#include "platform/workers.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>

namespace {

constexpr int REDRAW_MS = 100;
constexpr std::size_t NO_TASK = static_cast<std::size_t>(-1);

// The progress line counts a file once it is converted; the summary
// counts what is in place.
struct Tally {
  std::size_t converted = 0, failed = 0, skipped = 0, done = 0;
  unsigned long long bytesDone = 0, bytesTotal = 0;
  double started = 0, drawn = 0, lastDone = 0;
  std::vector<bool> shownDone; // each task, once counted on the line
};

// The time left is shown once it can be estimated.
constexpr double ESTIMATE_AFTER_S = 1.0;
constexpr std::size_t ESTIMATE_AFTER_FILES = 3;

const std::vector<FileTask> *Tasks;
BatchStyle Style;
Tally Count;
std::size_t NextToHandOut = 0;

std::string Fixed(double value, const char *format) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The rate is that of the bytes converted up to the last file done, so
// that a stall on one large file counts the time left down, never up.
std::string ProgressText() {
  double now = MonotonicSeconds();
  double working = Count.lastDone - Count.started;
  double rate = working > 0 ? Count.bytesDone / working : 0;
  std::string text = "verbascii: " + std::to_string(Count.done) + "/" +
                     std::to_string(Tasks->size()) + " files, " +
                     std::to_string(Count.failed) + " failed, " +
                     Fixed(rate / 1e6, "%.1f") + " MB/s";
  bool estimable = now - Count.started >= ESTIMATE_AFTER_S ||
                   Count.done >= ESTIMATE_AFTER_FILES;
  if (rate > 0 && estimable) {
    double left =
        (Count.bytesTotal - Count.bytesDone) / rate - (now - Count.lastDone);
    text += ", about " + Fixed(left > 0 ? left : 0, "%.0f") + " s left";
  }
  return text;
}

void Redraw() {
  double now = MonotonicSeconds();
  if (!Style.progress || now - Count.drawn < REDRAW_MS / 1000.0)
    return;
  Count.drawn = now;
  ShowStatusLine(ProgressText());
}

// Text for standard error, on lines of their own below no status line.
void Report(const std::string &text) {
  EraseStatusLine();
  WriteToStandardError(text);
  Count.drawn = 0; // redraw at once
}

// The task's conversion is over, for the progress line.
void ShowDone(std::size_t task) {
  if (Count.shownDone[task])
    return;
  Count.shownDone[task] = true;
  ++Count.done;
  Count.bytesDone += (*Tasks)[task].bytes;
  Count.lastDone = MonotonicSeconds();
}

void Finish(std::size_t task, bool converted) {
  ShowDone(task);
  if (converted)
    ++Count.converted;
  else
    ++Count.failed;
}

void WriteSummary(const std::string &ending) {
  EraseStatusLine();
  if (!Style.summary)
    return;
  WarnUser(std::to_string(Count.converted) + " converted, " +
           std::to_string(Count.failed) + " failed, " +
           std::to_string(Count.skipped) + " skipped" + ending + " in " +
           Fixed(MonotonicSeconds() - Count.started, "%.1f") + " s");
}

[[noreturn]] void Stop(int signal) {
  StopWorkers();
  WriteSummary(", " + std::to_string(Tasks->size() - Count.done) +
               " not converted (stopped)");
  EndBySignal(signal);
}

// Outputs are written out in groups: one sync of the disk then serves
// many files, and none is visible before it is complete and on disk. Each
// waits open, so a group keeps to a quarter of what a process may have
// open beyond the files of one conversion.
constexpr std::size_t WRITE_OUT_GROUP = 64;
constexpr std::size_t CONVERSION_FILES = 16;

std::size_t WriteOutGroup() {
  std::size_t limit = OpenFileLimit();
  std::size_t spare = limit > CONVERSION_FILES ? limit - CONVERSION_FILES : 0;
  return std::clamp<std::size_t>(spare / 4, 1, WRITE_OUT_GROUP);
}

// In a worker: the tasks converted whose outputs are not yet in place.
std::vector<std::size_t> Unwritten;

// Should the worker end half-way, the parent gives the unreported ones to
// another worker, which writes the same outputs again.
void WriteOut() {
  if (Unwritten.empty())
    return;
  SyncReadyReplacements();
  for (std::size_t placed = 0; placed < Unwritten.size(); ++placed)
    PlaceReadyReplacement();
  ReportTasks(Unwritten, TaskStage::WRITTEN);
  Unwritten.clear();
}

// In a worker: converts the tasks it is given, one after another, until
// the parent has no more. A failure ends the worker from where it happened.
[[noreturn]] void WorkOnTasks() {
  GroupReplacements();
  const std::size_t group = WriteOutGroup();
  for (std::size_t task; NextTask(task);) {
    if (task == WRITE_OUT_NOW) {
      WriteOut();
      continue;
    }
    ConvertFile((*Tasks)[task].input, (*Tasks)[task].output);
    if (ReadyReplacements() == Unwritten.size()) { // written as it went
      ReportTasks({&task, 1}, TaskStage::WRITTEN);
      continue;
    }
    Unwritten.push_back(task);
    ReportTasks({&task, 1}, TaskStage::CONVERTED);
    if (Unwritten.size() >= group)
      WriteOut();
  }
  WriteOut();
  EndProcess(0);
}

// What the parent knows of each running worker.
struct WorkerLoad {
  std::size_t converting = NO_TASK;  // given, not yet converted
  std::deque<std::size_t> unwritten; // converted, not yet in place
  bool askedToWriteOut = false;
};

std::map<int, WorkerLoad> Workers;

// Tasks whose worker ended before their outputs were in place.
std::deque<std::size_t> Returned;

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
      ++Count.skipped;
      ++Count.done;
    } else if (!task.refusal.empty()) {
      Report("verbascii: " + ShownInputName(task.input) + ": " + task.refusal +
             "\n");
      Finish(NextToHandOut, false);
    } else {
      return NextToHandOut++;
    }
  }
  return std::nullopt;
}

void Give(int worker, WorkerLoad &load, std::size_t task) {
  load.converting = task;
  load.askedToWriteOut = false;
  GiveTask(worker, task);
}

// Where no further worker can be made (too few descriptors or processes),
// the workers there are do the rest; with none, the task fails.
void StartWorkerFor(std::size_t task) {
  int worker = StartWorker(Style.progress);
  if (worker == 0)
    WorkOnTasks();
  if (worker > 0)
    return Give(worker, Workers[worker], task);
  if (!Workers.empty()) {
    Style.jobs = static_cast<unsigned>(Workers.size());
    Returned.push_front(task);
    return;
  }
  Report("verbascii: " + ShownInputName((*Tasks)[task].input) +
         ": cannot start a worker process: " + std::strerror(-worker) + "\n");
  Finish(task, false);
}

// Gives each idle worker a task, or, when none is left, asks it to write
// out what it holds; starts workers up to the number of jobs while tasks
// wait.
void HandOutTasks() {
  for (auto &[worker, load] : Workers) {
    if (load.converting != NO_TASK)
      continue;
    if (std::optional<std::size_t> task = NextTaskForAWorker())
      Give(worker, load, *task);
    else if (!load.unwritten.empty() && !load.askedToWriteOut) {
      load.askedToWriteOut = true;
      GiveTask(worker, WRITE_OUT_NOW);
    }
  }
  while (Workers.size() < Style.jobs)
    if (std::optional<std::size_t> task = NextTaskForAWorker())
      StartWorkerFor(*task);
    else
      break;
}

bool AnyTaskHeld() {
  for (const auto &[worker, load] : Workers)
    if (load.converting != NO_TASK || !load.unwritten.empty())
      return true;
  return false;
}

// The task a worker was converting has failed with the worker; had it none,
// the first of its outputs being written out. The others go to another
// worker.
void WorkerEnded(const WorkerEvent &event) {
  WorkerLoad load = Workers[event.worker];
  Workers.erase(event.worker);
  std::size_t failed = load.converting;
  if (failed == NO_TASK && !load.unwritten.empty()) {
    failed = load.unwritten.front();
    load.unwritten.pop_front();
  }
  Returned.insert(Returned.end(), load.unwritten.begin(), load.unwritten.end());
  if (failed == NO_TASK)
    return;
  bool readerGone = event.signal == SIGPIPE ||
                    (event.signal == 0 && event.status == 128 + SIGPIPE);
  if (readerGone) // its reader has gone: so has ours
    Stop(SIGPIPE);
  if (event.signal != 0)
    Report("verbascii: " + ShownInputName((*Tasks)[failed].input) +
           ": conversion ended by signal " + std::to_string(event.signal) +
           "\n");
  Finish(failed, event.signal == 0 && event.status == 0);
}

void TaskWritten(WorkerLoad &load, std::size_t task) {
  if (load.converting == task) // written as it went
    load.converting = NO_TASK;
  else
    load.unwritten.pop_front();
  Finish(task, true);
}

void Take(const WorkerEvent &event) {
  switch (event.kind) {
  case WorkerEvent::TASK_CONVERTED:
    ShowDone(event.task);
    Workers[event.worker].converting = NO_TASK;
    return Workers[event.worker].unwritten.push_back(event.task);
  case WorkerEvent::TASK_WRITTEN:
    return TaskWritten(Workers[event.worker], event.task);
  case WorkerEvent::ERRORS:
    return Report(event.errors);
  case WorkerEvent::WORKER_ENDED:
    return WorkerEnded(event);
  }
}

} // namespace

void RunBatch(const std::vector<FileTask> &tasks, const BatchStyle &style) {
  Tasks = &tasks;
  Style = style;
  Count.started = Count.lastDone = MonotonicSeconds();
  Count.shownDone.assign(tasks.size(), false);
  for (const FileTask &task : tasks)
    Count.bytesTotal += task.bytes;
  HoldStopSignals();
  for (HandOutTasks(); AnyTaskHeld(); HandOutTasks()) {
    std::vector<WorkerEvent> events =
        WaitForWorkers(Style.progress ? REDRAW_MS : -1);
    if (int signal = StopSignalReceived())
      Stop(signal);
    for (const WorkerEvent &event : events)
      Take(event);
    Redraw();
  }
  EndWorkers();
  WriteSummary("");
  EndProcess(Count.failed == 0 ? 0 : 1);
}
