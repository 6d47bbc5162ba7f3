// Worker processes that convert one file after another, so that the
// conversion keeps its program-wide state and a failure, which ends the
// process, ends only the conversion of the file it was given. The parent
// hands out tasks, numbered, over a pipe of each worker's own, and hears of
// each finished task, of each worker that ended and of the signals that ask
// it to stop, all in one wait.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// From now on SIGINT, SIGTERM, SIGHUP and SIGCHLD are only heard by
// WaitForWorkers, and SIGPIPE is ignored; workers get the actions back
// that the process had before.
void HoldStopSignals();

// Starts a worker, as fork does: answers 0 in the worker and its id in the
// parent, or, when no process could be made, minus the errno of the call
// that failed. The worker dies with the parent. With captureErrors its
// standard error goes to the parent, which passes it on through
// WaitForWorkers.
int StartWorker(bool captureErrors);

// What a worker tells of a task: its conversion is complete, or its output
// is also written where it belongs.
enum class TaskStage { CONVERTED, WRITTEN };

// The task number that asks a worker to write out what it holds, for want
// of more tasks.
inline constexpr std::size_t WRITE_OUT_NOW = static_cast<std::size_t>(-1);

// In a worker: waits for the next task number; false when the parent has
// no more.
bool NextTask(std::size_t &task);

// In a worker: tells the parent how far the tasks are, in one write, so
// that reports of several workers never mix (at most PIPE_BUF / 16 tasks).
void ReportTasks(std::span<const std::size_t> tasks, TaskStage stage);

// In the parent: gives a worker task numbers, in one write (at most
// PIPE_BUF / 8), which it takes in that order after those it has. To a
// worker that has ended they are lost; its end tells which it held.
void GiveTasks(int worker, std::span<const std::size_t> tasks);

// In the parent: tells every worker that no task will come; each ends.
void EndWorkers();

struct WorkerEvent {
  enum Kind { TASK_CONVERTED, TASK_WRITTEN, WORKER_ENDED, ERRORS };
  Kind kind = TASK_CONVERTED;
  int worker = 0;
  std::size_t task = 0; // TASK_CONVERTED, TASK_WRITTEN
  int status = 0;       // WORKER_ENDED: its exit status, if it exited
  int signal = 0;       //   the signal that killed it, else 0
  std::string errors;   // ERRORS: what workers wrote to standard error
};

// Waits up to timeoutMs (negative: without limit) for something to happen
// and answers all that did, what a worker told before its end.
// Answers nothing when the time ran out or a stop signal came.
std::vector<WorkerEvent> WaitForWorkers(int timeoutMs);

// SIGINT, SIGTERM or SIGHUP once one has come since HoldStopSignals, else
// 0.
int StopSignalReceived();

// Asks every running worker to stop (SIGTERM) and waits for all of them.
void StopWorkers();

// Ends the process as the signal's default action would.
[[noreturn]] void EndBySignal(int signal);

// The number of processors this process may run on.
unsigned AvailableProcessors();

// Seconds on a clock that only moves forward.
double MonotonicSeconds();
