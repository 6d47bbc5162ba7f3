#include "batch/batch_progress.h"

#include "batch/task_book.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/status_line.h"
#include "platform/workers.h"

#include <cstdio>

namespace {

struct Tally {
  std::size_t fates[FATE_COUNT] = {}; // by Fate
  std::size_t failing = 0;            // fates that make the exit status 1
  std::size_t warned = 0;
  std::size_t done = 0;      // converted or final, on the progress line
  std::size_t converted = 0; // of those, converted or failed
  unsigned long long bytesDone = 0;
  double started = 0, drawn = 0, lastDone = 0;
};

// The time left is shown once it can be estimated.
constexpr double ESTIMATE_AFTER_S = 1.0;
constexpr std::size_t ESTIMATE_AFTER_FILES = 3;

BatchStyle Style;
Tally Count;

std::string Fixed(double value, const char *format) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The files planned so far; a "+" while the plan may grow.
std::string PlannedText() {
  return std::to_string(PlannedTasks()) + (PlanComplete() ? "" : "+");
}

// The pace is that of the files converted up to the last one done, so
// that a stall on one large file counts the time left down, never up.
// The time left is told once every file is planned.
std::string ProgressText() {
  double now = MonotonicSeconds();
  double working = Count.lastDone - Count.started;
  double rate = working > 0 ? Count.bytesDone / working : 0;
  std::string text = std::to_string(Count.done) + "/" + PlannedText() +
                     " files, " +
                     std::to_string(Count.fates[int(Fate::FAILED)]) +
                     " failed, " + Fixed(rate / 1e6, "%.1f") + " MB/s";
  bool estimable = now - Count.started >= ESTIMATE_AFTER_S ||
                   Count.done >= ESTIMATE_AFTER_FILES;
  if (Count.converted > 0 && working > 0 && estimable && PlanComplete()) {
    double perFile = working / static_cast<double>(Count.converted);
    double left = static_cast<double>(PlannedTasks() - Count.done) * perFile -
                  (now - Count.lastDone);
    text += ", about " + Fixed(left > 0 ? left : 0, "%.0f") + " s left";
  }
  return text;
}

} // namespace

void StartCount(const BatchStyle &style) {
  Style = style;
  Count.started = Count.lastDone = MonotonicSeconds();
}

void CountConverted(std::size_t task) {
  TaskState &state = StateOf(task);
  if (state.counted)
    return;
  state.counted = true;
  ++Count.done;
  ++Count.converted;
  if (state.bytes != UNKNOWN_SIZE)
    Count.bytesDone += state.bytes;
  Count.lastDone = MonotonicSeconds();
}

// A skipped file moves the count on, but not the bytes converted.
void CountFate(std::size_t task, Fate fate, bool named, bool warned) {
  const FateWords &words = FATES[static_cast<int>(fate)];
  Count.failing += named ? words.failsNamed : words.fails;
  Count.warned += warned;
  if (fate == Fate::CONVERTED || fate == Fate::FAILED) {
    CountConverted(task);
  } else if (fate != Fate::STOPPED && !StateOf(task).counted) {
    StateOf(task).counted = true;
    ++Count.done;
  }
  ++Count.fates[static_cast<int>(fate)];
}

bool AnyTaskFailed() { return Count.failing != 0; }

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
  std::string counts;
  for (Fate fate : {Fate::CONVERTED, Fate::FAILED, Fate::SKIPPED, Fate::STOPPED,
                    Fate::NOT_DOCUMENT, Fate::LINK}) {
    const FateWords &words = FATES[static_cast<int>(fate)];
    std::size_t count = Count.fates[static_cast<int>(fate)];
    if (words.alwaysCounted || count != 0)
      counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " +
                words.counted;
  }
  if (Count.warned != 0)
    counts += ", " + std::to_string(Count.warned) + " with warnings";
  WarnUser(counts + " in " + Fixed(MonotonicSeconds() - Count.started, "%.1f") +
           " s");
}
