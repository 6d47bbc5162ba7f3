#include "front/batch_progress.h"

#include "platform/failure.h"
#include "platform/status_line.h"
#include "platform/workers.h"

#include <cstdio>

namespace {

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
  std::string text = std::to_string(Count.done) + "/" +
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

} // namespace

void StartCount(const std::vector<FileTask> &tasks, const BatchStyle &style) {
  Tasks = &tasks;
  Style = style;
  Count.started = Count.lastDone = MonotonicSeconds();
  Count.shownDone.assign(tasks.size(), false);
  for (const FileTask &task : tasks)
    Count.bytesTotal += task.bytes;
}

void CountConverted(std::size_t task) {
  if (Count.shownDone[task])
    return;
  Count.shownDone[task] = true;
  ++Count.done;
  Count.bytesDone += (*Tasks)[task].bytes;
  Count.lastDone = MonotonicSeconds();
}

void CountFinished(std::size_t task, bool converted) {
  CountConverted(task);
  if (converted)
    ++Count.converted;
  else
    ++Count.failed;
}

void CountSkipped() {
  ++Count.skipped;
  ++Count.done;
}

std::size_t TasksLeft() { return Tasks->size() - Count.done; }

bool AnyTaskFailed() { return Count.failed != 0; }

void RedrawProgress() {
  double now = MonotonicSeconds();
  if (!Style.progress || now - Count.drawn < REDRAW_MS / 1000.0)
    return;
  Count.drawn = now;
  ShowStatusLine("verbascii: ", ProgressText());
}

void ReportAboveProgress(const std::string &text) {
  EraseStatusLine();
  WriteToStandardError(text);
  Count.drawn = 0; // redraw at once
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
