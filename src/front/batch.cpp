#include "front/batch.h"

#include "front/file_conversion.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/status_line.h"
#include "platform/workers.h"

#include <csignal>
#include <cstdio>
#include <map>
#include <optional>

namespace {

constexpr int REDRAW_MS = 100;
constexpr std::size_t NO_TASK = static_cast<std::size_t>(-1);

struct Tally {
  std::size_t converted = 0, failed = 0, skipped = 0, done = 0;
  unsigned long long bytesDone = 0, bytesTotal = 0;
  double started = 0, drawn = 0;
};

const std::vector<FileTask> *Tasks;
BatchStyle Style;
Tally Count;
std::size_t NextToHandOut = 0;

// Each running worker and the task it holds (NO_TASK when idle).
std::map<int, std::size_t> Workers;

std::string Fixed(double value, const char *format) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string ProgressText() {
  double elapsed = MonotonicSeconds() - Count.started;
  double rate = elapsed > 0 ? Count.bytesDone / elapsed : 0;
  std::string text = "verbascii: " + std::to_string(Count.done) + "/" +
                     std::to_string(Tasks->size()) + " files, " +
                     std::to_string(Count.failed) + " failed, " +
                     Fixed(rate / 1e6, "%.1f") + " MB/s";
  if (rate > 0)
    text += ", about " +
            Fixed((Count.bytesTotal - Count.bytesDone) / rate, "%.0f") +
            " s left";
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

void Finish(std::size_t task, bool converted) {
  ++Count.done;
  Count.bytesDone += (*Tasks)[task].bytes;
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

// In a worker: converts the tasks it is given, one after another, until
// the parent has no more. A failure ends the worker from where it happened.
[[noreturn]] void WorkOnTasks() {
  for (std::size_t task; NextTask(task);) {
    ConvertFile((*Tasks)[task].input, (*Tasks)[task].output);
    TaskDone(task);
  }
  EndProcess(0);
}

// The next task that needs a worker; refusals and skips are accounted on
// the way.
std::optional<std::size_t> NextTaskForAWorker() {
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

void StartWorkerFor(std::size_t task) {
  int worker = StartWorker(Style.progress);
  if (worker == 0)
    WorkOnTasks();
  if (worker < 0) {
    Report("verbascii: " + ShownInputName((*Tasks)[task].input) +
           ": cannot start a worker process\n");
    return Finish(task, false);
  }
  Workers[worker] = task;
  GiveTask(worker, task);
}

// Gives each idle worker a task, and starts workers up to the number of
// jobs while tasks wait.
void HandOutTasks() {
  for (auto &[worker, held] : Workers)
    if (held == NO_TASK)
      if (std::optional<std::size_t> task = NextTaskForAWorker()) {
        held = *task;
        GiveTask(worker, held);
      }
  while (Workers.size() < Style.jobs)
    if (std::optional<std::size_t> task = NextTaskForAWorker())
      StartWorkerFor(*task);
    else
      break;
}

bool AnyTaskHeld() {
  for (auto [worker, held] : Workers)
    if (held != NO_TASK)
      return true;
  return false;
}

void WorkerEnded(const WorkerEvent &event) {
  std::size_t held = Workers[event.worker];
  Workers.erase(event.worker);
  if (held == NO_TASK)
    return;
  if (event.signal == SIGPIPE) // its reader has gone: so has ours
    Stop(SIGPIPE);
  if (event.signal != 0)
    Report("verbascii: " + ShownInputName((*Tasks)[held].input) +
           ": conversion ended by signal " + std::to_string(event.signal) +
           "\n");
  Finish(held, event.signal == 0 && event.status == 0);
}

void Take(const WorkerEvent &event) {
  switch (event.kind) {
  case WorkerEvent::TASK_DONE:
    Workers[event.worker] = NO_TASK;
    return Finish(event.task, true);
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
  Count.started = MonotonicSeconds();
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
