#include "batch/task_book.h"

#include <list>
#include <utility>

namespace {

struct Part {
  std::size_t first = 0;
  std::vector<FileTask> tasks;
  std::vector<TaskState> states;
  std::size_t unsettled = 0;
};

// A list, since a deque allocates as it is made, before main can say what
// a lack of memory means.
std::list<Part> Parts;
std::size_t Planned = 0;
bool Complete = false;

// Parts are in the order of their numbers: the one holding a task is found
// from the back, where the tasks in work mostly are.
Part &PartOf(std::size_t task) {
  for (auto part = Parts.rbegin(); part != Parts.rend(); ++part)
    if (task >= part->first)
      return *part;
  return Parts.front();
}

} // namespace

void OpenTaskBook() {
  Parts.clear();
  Planned = 0;
  Complete = false;
}

void AddPlannedTasks(std::vector<FileTask> part, bool last) {
  Complete = last;
  if (part.empty())
    return;
  for (FileTask &task : part)
    if (task.claimant != NO_TASK)
      task.claimant += Planned;
  Part &added = Parts.emplace_back();
  added.first = Planned;
  added.unsettled = part.size();
  added.states.resize(part.size());
  for (std::size_t i = 0; i < part.size(); ++i)
    added.states[i].bytes = part[i].bytes;
  added.tasks = std::move(part);
  Planned += added.tasks.size();
}

std::size_t PlannedTasks() { return Planned; }

std::size_t FirstHeldTask() {
  return Parts.empty() ? Planned : Parts.front().first;
}

bool PlanComplete() { return Complete; }

const FileTask &TaskAt(std::size_t task) {
  Part &part = PartOf(task);
  return part.tasks[task - part.first];
}

TaskState &StateOf(std::size_t task) {
  Part &part = PartOf(task);
  return part.states[task - part.first];
}

void MarkSettled(std::size_t task) {
  Part &part = PartOf(task);
  TaskState &state = part.states[task - part.first];
  if (!state.settled) {
    state.settled = true;
    --part.unsettled;
  }
}

void DropSettledParts() {
  if (Complete)
    return; // the book no longer grows, and goes with the process
  while (!Parts.empty() && Parts.front().unsettled == 0)
    Parts.pop_front();
}
