// The count of a batch: the progress line on the terminal while it runs
// and the summary at its end. A file counts on the line once converted;
// the summary counts each file's fate, once it is final.
#pragma once

#include "batch/batch.h"

#include <string>
#include <vector>

// Starts the count of the task book's tasks, shown as the style says: the
// files planned so far, with a "+" while more may come.
void StartCount(const BatchStyle &style);

// The task's conversion is over (counted once, however often told).
void CountConverted(std::size_t task);

// The task's fate is final, with warnings or not. Another format's file
// named as a FILE counts as a failure too: its text was asked for.
void CountFate(std::size_t task, Fate fate, bool named, bool warned);

// Whether a task failed.
bool AnyTaskFailed();

// Draws the progress line again, at most every REDRAW_MS.
inline constexpr int REDRAW_MS = 100;
void RedrawProgress();

// Text for standard error, on lines of their own below no progress line.
void ReportAboveProgress(const std::string &text);

// Erases the progress line and, when the style asks for a summary, writes
// "N converted, N failed, N skipped", with ", N not converted (stopped)",
// ", N not documents" and ", N with warnings" when there are any, and the
// time taken.
void WriteSummary();
