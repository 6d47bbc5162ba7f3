#include "batch/batch_parent.h"

#include "batch/batch_progress.h"
#include "batch/operand_files.h"
#include "batch/task_book.h"
#include "platform/console.h"

// The parent's side of a batch: hands tasks out to workers, takes back
// those of a worker that ended, and settles each file's fate from what its
// worker told. A task whose claimant (an earlier task of the same output)
// has no fate yet waits for it: only a file converted takes an output's
// name, so that a file of another format or one that cannot be read never
// makes a document fail. A task that cannot write its output is only
// looked at, to tell another format's file, left alone, from a document,
// which fails. What its parts share is described in batch_parent.h.

BatchStyle Style;
std::size_t NextToHandOut = 0;
bool Stopping = false;
unsigned long long BytesConverted = 0, FilesConverted = 0;
std::map<int, WorkerLoad> Workers;
std::list<std::size_t> Returned;
std::map<std::size_t, std::size_t> WaitingFor;
std::map<std::size_t, Look> Looks;
std::set<std::size_t> Suspects;

Outcome Failed(const std::string &shown, const std::string &problem) {
  return {.fate = Fate::FAILED, .failure = {shown, problem}};
}

// Settles the task, and frees the one that waited for its fate; with held,
// its records' lines wait there.
void Finish(std::size_t task, const Outcome &outcome, HeldRecords *held) {
  if (!Settle(task, outcome, held))
    return;
  // The task whose output has the name: itself once converted, or skipped
  // as its output is there, else its claimant's holder.
  std::size_t claimant = TaskAt(task).claimant;
  bool holds = outcome.fate == Fate::CONVERTED || outcome.fate == Fate::SKIPPED;
  StateOf(task).holder = holds                 ? task
                         : claimant != NO_TASK ? StateOf(claimant).holder
                                               : NO_TASK;
  if (auto waiting = WaitingFor.find(task); waiting != WaitingFor.end()) {
    Returned.push_back(waiting->second);
    WaitingFor.erase(waiting);
  }
}

// A failure: for a log, once the input has been read for its size and
// SHA-256, where it can be.
void FinishFailed(std::size_t task, const Outcome &outcome) {
  if (!Style.logged || Stopping || TaskAt(task).input.empty())
    return Finish(task, outcome);
  Looks[task] = {outcome, false};
  Returned.push_back(task);
}

// Every worker is stopped and waited for; the outputs they put in place
// before they ended are counted, and every file not settled by then is
// not converted. Without a signal the run ends as a failure does.
void Stop(int signal) {
  Stopping = true;
  for (const WorkerEvent &event : StopWorkers())
    Take(event);
  SyncLeftLinked();
  // The files not yet planned are not converted either: each is counted.
  do {
    SettleTheRestStopped();
    DropSettledParts();
  } while (!PlanComplete() && PlanNextPart());
  WriteRecords();
  WriteSummary();
  if (signal == 0)
    EndProcess(1);
  EndBySignal(signal);
}

namespace {

// A log that ended ends the run: by the stop signal that came while it
// waited for room, or as a failure.
void StopIfLogEnded() {
  WriteRecords();
  if (LogFailed())
    Stop(StopSignalReceived());
}

// Waits for what the workers tell, takes it, and stops the run on a stop
// signal or when the log ended.
void TakeEvents() {
  StopIfLogEnded();
  std::vector<WorkerEvent> events =
      WaitForWorkers(Style.progress ? REDRAW_MS : -1);
  if (int signal = StopSignalReceived())
    Stop(signal);
  for (const WorkerEvent &event : events)
    Take(event);
  SyncOnceNoTaskIsHeld();
  StopIfLogEnded();
  RedrawProgress();
}

} // namespace

void RunBatch(const BatchStyle &style) {
  Style = style;
  StartFates(style);
  HoldStopSignals();
  for (HandOutTasks(); AnyTaskHeld() || AnyTaskToHandOut(); HandOutTasks())
    TakeEvents();
  EndWorkers();
  while (AnyWorkerLeft())
    TakeEvents();
  StopIfLogEnded();
  WriteSummary();
  EndProcess(AnyTaskFailed() ? 1 : 0);
}
