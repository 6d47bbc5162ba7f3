#include "front/batch.h"

#include "front/file_conversion.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/status_line.h"
#include "platform/workers.h"

#include <csignal>
#include <cstdio>
#include <map>

namespace {

constexpr int REDRAW_MS = 100;

struct Tally {
  std::size_t converted = 0, failed = 0, skipped = 0, done = 0;
  unsigned long long bytesDone = 0, bytesTotal = 0;
  double started = 0, drawn = 0;
};

const std::vector<FileTask> *Tasks;
BatchStyle Style;
Tally Count;
std::map<int, std::size_t> TaskOfWorker;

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

// A report of the file's own, on a line of its own below no status line.
void Report(const std::string &text) {
  EraseStatusLine();
  WarnUserPlain(text);
  Count.drawn = 0; // redraw at once
}

void Finish(const FileTask &task, bool converted) {
  ++Count.done;
  Count.bytesDone += task.bytes;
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

void Collect(const WorkerEnd &end) {
  const FileTask &task = (*Tasks)[TaskOfWorker[end.id]];
  TaskOfWorker.erase(end.id);
  if (!end.errors.empty()) {
    EraseStatusLine();
    WriteToStandardError(end.errors);
    Count.drawn = 0;
  }
  if (end.signal == SIGPIPE)
    Stop(SIGPIPE);
  if (end.signal != 0)
    Report("verbascii: " + ShownInputName(task.input) +
           ": conversion ended by signal " + std::to_string(end.signal));
  Finish(task, end.signal == 0 && end.status == 0);
}

// Hands out the next task: a worker for it, or its refusal or skip.
void StartTask(std::size_t index) {
  const FileTask &task = (*Tasks)[index];
  if (task.skipped) {
    ++Count.skipped;
    ++Count.done;
    return;
  }
  if (!task.refusal.empty()) {
    Report("verbascii: " + ShownInputName(task.input) + ": " + task.refusal);
    return Finish(task, false);
  }
  int worker = StartWorker(Style.progress);
  if (worker == 0)
    ConvertFile(task.input, task.output);
  if (worker < 0) {
    Report("verbascii: " + ShownInputName(task.input) +
           ": cannot start a worker process");
    return Finish(task, false);
  }
  TaskOfWorker[worker] = index;
}

} // namespace

void RunBatch(const std::vector<FileTask> &tasks, const BatchStyle &style) {
  Tasks = &tasks;
  Style = style;
  Count.started = MonotonicSeconds();
  for (const FileTask &task : tasks)
    Count.bytesTotal += task.bytes;
  HoldStopSignals();
  for (std::size_t next = 0; next < tasks.size() || !TaskOfWorker.empty();) {
    while (TaskOfWorker.size() < Style.jobs && next < tasks.size())
      StartTask(next++);
    if (!TaskOfWorker.empty()) {
      WorkerEnd end = WaitForWorker(Style.progress ? REDRAW_MS : -1);
      if (int signal = StopSignalReceived())
        Stop(signal);
      if (end.id != 0)
        Collect(end);
    }
    Redraw();
  }
  WriteSummary("");
  EndProcess(Count.failed == 0 ? 0 : 1);
}
