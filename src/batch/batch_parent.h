// The parent's side of a batch, in the files of what it does: handing out
// tasks (batch_handout), taking what the workers tell (batch_events), the
// outputs whose names wait for a sync (batch_linked), and the run with its
// stop (batch_scheduler). What they share is here; nothing outside the
// batch includes it.
#pragma once

#include "batch/batch.h"
#include "batch/batch_fate.h"
#include "convert/file_conversion.h"
#include "platform/workers.h"

#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

extern BatchStyle Style;
extern std::size_t NextToHandOut; // the next task of the plan not handed out
extern bool Stopping;

// Outputs in place and settled whose names are not yet on disk: a name of
// each of their folders, for the sync, and their records' lines, which wait
// for it.
struct Linked {
  std::vector<std::string> names;
  HeldRecords records;
};

// What the parent knows of each running worker. A worker holds a few
// small tasks ahead, so that it never waits for the parent between them.
struct WorkerLoad {
  std::deque<std::size_t> given; // given, not yet converted, in order
  // Converted, not yet in place, with what their conversions found.
  std::deque<std::pair<std::size_t, ConversionFacts>> unwritten;
  // In place, for records, with their names not yet on disk.
  Linked linked;
  bool askedToWriteOut = false;
  bool ended = false;      // let go: it writes out what it holds and ends
  bool writingOut = false; // putting its outputs in place
  bool failed = false;     // it told of the failure that ends it
};

// The mean size of the inputs converted so far: the estimate of an input
// whose size the plan did not tell (the files of a walk are not stat'ed).
extern unsigned long long BytesConverted, FilesConverted;

extern std::map<int, WorkerLoad> Workers;

// Tasks to hand out before the rest: those whose worker ended before their
// outputs were in place, those whose claimant's fate came, and failures to
// be read for the log. A list, since a deque allocates as it is made,
// before main can say what a lack of memory means.
extern std::list<std::size_t> Returned;

// Each task that waits for its claimant's fate, by its claimant.
extern std::map<std::size_t, std::size_t> WaitingFor;

// A task handed out to be looked at, and its outcome unless it is another
// format's file, or, where the format does not decide, in any case.
struct Look {
  Outcome otherwise;
  bool formatDecides = true;
};
extern std::map<std::size_t, Look> Looks;

// Tasks a worker held when it ended without telling which it was on: each
// is handed out alone until it is told of.
extern std::set<std::size_t> Suspects;

// The run (batch_scheduler). A failure's outcome; a task settled, freeing
// the one that waited for its fate, its records' lines held in held where
// given; a failure, read first for the log where it can be; and the stop:
// every worker stopped and waited for, the rest not converted, the run
// ended by the signal, or as a failure without one.
Outcome Failed(const std::string &shown, const std::string &problem);
void Finish(std::size_t task, const Outcome &outcome,
            HeldRecords *held = nullptr);
void FinishFailed(std::size_t task, const Outcome &outcome);
[[noreturn]] void Stop(int signal);

// Handing out (batch_handout): workers started up to the jobs and each
// topped up; whether a task waits to be handed out; whether a worker holds
// one.
void HandOutTasks();
bool AnyTaskToHandOut();
bool AnyTaskHeld();

// What a worker told, or its end (batch_events).
void Take(const WorkerEvent &event);

// Outputs whose names wait for a sync (batch_linked): one more in place;
// a worker's left to the parent; the parent's sync of those left, and that
// sync once no worker holds a task.
void AddLinked(Linked &linked, const std::string &output);
void Leave(Linked &linked);
void SyncLeftLinked();
void SyncOnceNoTaskIsHeld();
