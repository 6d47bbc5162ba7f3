// Worker processes that convert one file after another, so that the
// conversion keeps its program-wide state and a failure, which ends the
// process, ends only the conversion of the file it was given. The parent
// hands out tasks, numbered, over a pipe of each worker's own, and hears
// from all of them over one pipe, each message one write that never mixes
// with another. It hears of each worker that ended and of the signals that
// ask it to stop in the same wait.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// From now on SIGINT, SIGTERM, SIGHUP and SIGCHLD are only heard by
// WaitForWorkers, and SIGPIPE is ignored; workers get the actions back
// that the process had before. A stop signal that the process was started
// with ignored stays ignored, in the workers too.
void HoldStopSignals();

// Starts a worker, as fork does: answers 0 in the worker and its id in the
// parent, or, when no process could be made, minus the errno of the call
// that failed. The worker dies with the parent, and its failures are told
// to the parent (TellParentOfFailure). With captureErrors whatever else it
// writes to standard error goes to the parent, which passes it on through
// WaitForWorkers.
int StartWorker(bool captureErrors);

// The task number that asks a worker to write out what it holds, for want
// of more tasks.
inline constexpr std::size_t WRITE_OUT_NOW = static_cast<std::size_t>(-1);

// A task as the parent hands it to a worker: its number and what the
// worker needs to know of it.
struct GivenTask {
  std::size_t number = 0;
  std::string payload;
};

// In a worker: waits for the next task; false when the parent has no more.
bool NextTask(GivenTask &task);

// In a worker: how many tasks it was given and has not yet taken, as far
// as it has read them.
std::size_t TasksWaiting();

// The largest payload of a message: a message is one write of at most
// PIPE_BUF bytes, header included.
inline constexpr std::size_t MESSAGE_ROOM = 4096 - 9;

// What a worker tells the parent.
enum class WorkerMessage : unsigned char {
  RESULT,  // a task converted: the batch's own record of it
  WRITING, // the outputs held are being put in place: no payload
  PLACED,  // outputs now in place: their task numbers
  LINKED,  // the same, for records, whose names go on disk with SYNCED
  SYNCED,  // the names of the outputs LINKED before are on disk: no payload
  REFUSED, // an output kept out by what stands under its name: task, why
  FAILURE, // the failure that ends the worker: its task, who, NUL, why
};

// In a worker: sends the message, cut to MESSAGE_ROOM; a parent that can
// no longer hear ends the worker.
void TellParent(WorkerMessage kind, std::string_view payload);

// In a worker: keeps the record to be told with others of its kind in one
// message, sent once the room is full, before any other message, or by
// TellParentNow.
void TellParentLater(WorkerMessage kind, std::string_view record);
void TellParentNow();

// In a worker: the task now in work, which a failure names.
void NowWorkingOn(std::size_t task);

// In a worker: sends what waits to be told, then a failure's report: the
// task in work (its number, in 8 bytes), what failed as shown ("" for
// none) and the problem, as a FAILURE message, cut to fit, half the room
// at most for the name, without allocating, and answers true; false
// outside a worker.
bool TellParentOfFailure(std::string_view shown, std::string_view problem);

// The bytes of a failure's name that its message has room for: a longer
// name comes cut to this size.
inline constexpr std::size_t FAILURE_NAME_ROOM =
    (MESSAGE_ROOM - sizeof(std::size_t) - 1) / 2;

// In the parent: gives a worker tasks, in one write, which it takes in
// that order after those it has. The parent keeps what a worker has not
// yet taken well within a pipe's 64 KiB, so that the write never waits.
// To a worker that has ended they are lost; its end tells which it held.
void GiveTasks(int worker, std::span<const GivenTask> tasks);

// In the parent: tells the worker, or every worker, that no task will
// come; each ends, and WaitForWorkers reports it.
void EndWorker(int worker);
void EndWorkers();

// True while a worker started has not yet been reported ended.
bool AnyWorkerLeft();

struct WorkerEvent {
  enum Kind { MESSAGE, WORKER_ENDED, ERRORS };
  Kind kind = MESSAGE;
  int worker = 0;
  WorkerMessage message = WorkerMessage::RESULT; // MESSAGE: its kind
  std::string text; // MESSAGE: its payload; ERRORS: what workers wrote
  int status = 0;   // WORKER_ENDED: its exit status, if it exited
  int signal = 0;   //   the signal that killed it, else 0
};

// Waits up to timeoutMs (negative: without limit) for something to happen
// and answers all that did, each worker's messages in order and before its
// end. Answers nothing when the time ran out or a stop signal came.
std::vector<WorkerEvent> WaitForWorkers(int timeoutMs);

// SIGINT, SIGTERM or SIGHUP once WaitForWorkers or WaitForRoom has heard
// one, else 0.
int StopSignalReceived();

// Waits until the handle can take PIPE_BUF bytes without blocking, or,
// once the stop signals are held, until a stop signal comes: then answers
// false. A worker's end heard meanwhile is kept for WaitForWorkers.
bool WaitForRoom(int handle);

// Asks every running worker to stop (SIGTERM), waits for all of them, and
// answers what they told before they ended, and their ends.
std::vector<WorkerEvent> StopWorkers();

// Ends the process as the signal's default action would.
[[noreturn]] void EndBySignal(int signal);

// The number of processors this process may run on.
unsigned AvailableProcessors();

// Seconds on a clock that only moves forward.
double MonotonicSeconds();
