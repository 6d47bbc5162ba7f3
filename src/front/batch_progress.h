// The count of a batch: the progress line on the terminal while it runs
// and the summary at its end. A file counts on the line once converted;
// the summary counts what is in place.
#pragma once

#include "front/batch.h"

#include <string>
#include <vector>

// Starts the count of these tasks, shown as the style says.
void StartCount(const std::vector<FileTask> &tasks, const BatchStyle &style);

// The task's conversion is over (counted once, however often told).
void CountConverted(std::size_t task);

// The task is over: in place, or failed.
void CountFinished(std::size_t task, bool converted);

// A task skipped because its output may not be replaced.
void CountSkipped();

// The tasks not yet over, and whether one failed.
std::size_t TasksLeft();
bool AnyTaskFailed();

// Draws the progress line again, at most every REDRAW_MS.
inline constexpr int REDRAW_MS = 100;
void RedrawProgress();

// Text for standard error, on lines of their own below no progress line.
void ReportAboveProgress(const std::string &text);

// Erases the progress line and writes "N converted, N failed, N skipped"
// with the ending and the time taken, when the style asks for a summary.
void WriteSummary(const std::string &ending);
