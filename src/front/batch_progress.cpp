#include "front/batch_progress.h"

#include "platform/failure.h"
#include "platform/status_line.h"
#include "platform/workers.h"

#include <cstdio>

namespace {

struct Tally {
  std::size_t fates[5] = {}; // by Fate
  bool namedNotDocument = false;
  std::size_t warned = 0;
  std::size_t done = 0; // converted or final, on the progress line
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
                     std::to_string(Count.fates[int(Fate::FAILED)]) +
                     " failed, " + Fixed(rate / 1e6, "%.1f") + " MB/s";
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

// A skipped file moves the count on, but not the bytes converted.
void CountFate(std::size_t task, Fate fate, bool named, bool warned) {
  Count.namedNotDocument |= fate == Fate::NOT_DOCUMENT && named;
  Count.warned += warned;
  if (fate == Fate::CONVERTED || fate == Fate::FAILED) {
    CountConverted(task);
  } else if (fate != Fate::STOPPED && !Count.shownDone[task]) {
    Count.shownDone[task] = true;
    ++Count.done;
  }
  ++Count.fates[static_cast<int>(fate)];
}

bool AnyTaskFailed() {
  return Count.fates[int(Fate::FAILED)] != 0 || Count.namedNotDocument;
}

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

void WriteSummary() {
  EraseStatusLine();
  if (!Style.summary)
    return;
  auto count = [](Fate fate) {
    return std::to_string(Count.fates[static_cast<int>(fate)]);
  };
  std::string others =
      Count.fates[int(Fate::STOPPED)] == 0
          ? ""
          : ", " + count(Fate::STOPPED) + " not converted (stopped)";
  if (Count.fates[int(Fate::NOT_DOCUMENT)] != 0)
    others += ", " + count(Fate::NOT_DOCUMENT) + " not documents";
  if (Count.warned != 0)
    others += ", " + std::to_string(Count.warned) + " with warnings";
  WarnUser(count(Fate::CONVERTED) + " converted, " + count(Fate::FAILED) +
           " failed, " + count(Fate::SKIPPED) + " skipped" + others + " in " +
           Fixed(MonotonicSeconds() - Count.started, "%.1f") + " s");
}
