// The tasks of a batch, numbered in the order planned: a run is planned at
// once or a part at a time (a folder of a walk), and each part is given up
// once every task of it has its fate, so that what the parent holds is
// bounded by the parts in work, not by the run.
#pragma once

#include "batch/batch.h"

#include <cstddef>
#include <vector>

// What the batch keeps of a task while its part is held.
struct TaskState {
  bool settled = false;         // its fate is final (MarkSettled)
  bool counted = false;         // counted on the progress line
  std::size_t holder = NO_TASK; // once settled: whose output has its name
  unsigned long long bytes = 0; // its input's size once known, for progress
};

// Starts the book afresh, empty.
void OpenTaskBook();

// Numbers a part's tasks after those planned; their claimants are numbers
// within the part, counted from its first task. With last, the plan is
// complete.
void AddPlannedTasks(std::vector<FileTask> part, bool last);

// How many tasks are numbered so far, and whether that is all of them.
std::size_t PlannedTasks();
bool PlanComplete();

// The first task still held: those before it are all settled.
std::size_t FirstHeldTask();

// A task still held: one whose part has a task without a fate.
const FileTask &TaskAt(std::size_t task);
TaskState &StateOf(std::size_t task);

// The task's fate is final.
void MarkSettled(std::size_t task);

// Gives up the parts at the front whose every task has its fate, while
// parts are still to be planned: their tasks are no longer to be asked
// for. Once the plan is complete, what is held no longer grows, and is
// kept until the process ends.
void DropSettledParts();
