// Worker processes: each converts one file, so that the conversion keeps
// its program-wide state and a failure ends only that one conversion. The
// parent waits for them, and for the signals that ask it to stop.
#pragma once

#include <string>

// From now on SIGINT, SIGTERM and SIGCHLD wait for WaitForWorker instead of
// acting at once; workers get the default actions back.
void HoldStopSignals();

// Starts a worker process, as fork does: answers 0 in the worker and its
// process id in the parent. The worker dies with the parent. With
// captureErrors its standard error goes to a pipe that the parent reads
// when the worker has ended.
int StartWorker(bool captureErrors);

struct WorkerEnd {
  int id = 0;        // 0: none ended in time
  int status = 0;    // the exit status, when it exited
  int signal = 0;    // the signal that killed it, else 0
  std::string errors; // what it wrote to its captured standard error
};

// Waits up to timeoutMs (negative: without limit) for a worker to end.
// Answers the worker that ended, or id 0 when none did in time or a stop
// signal came (see StopSignalReceived).
WorkerEnd WaitForWorker(int timeoutMs);

// SIGINT or SIGTERM if one has come since HoldStopSignals, else 0.
int StopSignalReceived();

// Asks every running worker to stop (SIGTERM) and waits for all of them.
void StopWorkers();

// Ends the process as the signal's default action would.
[[noreturn]] void EndBySignal(int signal);

// The number of processors this process may run on.
unsigned AvailableProcessors();

// Seconds on a clock that only moves forward.
double MonotonicSeconds();
