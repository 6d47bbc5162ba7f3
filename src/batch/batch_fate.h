// The one place where a batch's file gets its fate: from there it is
// counted, shown (its failure, its warnings, with -v its line) and logged.
#pragma once

#include "batch/batch.h"
#include "batch/batch_messages.h"
#include "convert/file_conversion.h"

#include <cstddef>
#include <string>
#include <vector>

struct Outcome {
  Fate fate = Fate::FAILED;
  ConversionFacts facts = {};  // CONVERTED: what its conversion found
  FailureReport failure = {};  // FAILED: what failed and why
  bool quiet = false;          // FAILED: already told (one line for many files)
  std::string linkTarget = {}; // LINK: where it leads, as readlink gives it
};

// The lines of the log and the manifest for outputs in place whose names
// are not yet on disk: they wait here to be written.
struct HeldRecords {
  std::string log, manifest;
};

// Starts the fates of the task book's tasks, shown and logged as the style
// says.
void StartFates(const BatchStyle &style);

// Makes the task's fate final and answers true; a task already settled
// stays as it was, and the answer is false. With held, the task's lines of
// the records wait there, for ReleaseRecords.
bool Settle(std::size_t task, const Outcome &outcome,
            HeldRecords *held = nullptr);

// The lines held go out with the records' next lines, and held is empty.
void ReleaseRecords(HeldRecords &held);

// The task's input in reports: its name quoted, "standard input", or ''
// for a name given empty.
std::string ShownInput(const FileTask &task);

// True once the task's fate is final.
bool IsSettled(std::size_t task);

// The line that tells a task's fate, as -v and --dry-run give it, without
// the program's name: 'IN' -> 'OUT', 'IN': skipped, 'OUT' exists,
// 'IN': PROBLEM (failed), 'IN': stopped, not converted, 'IN': not a
// Verbatile document (FORMAT); not converted (the problem is the format),
// 'IN': symbolic link to 'TARGET', not followed (the problem is the target).
std::string FateLine(const FileTask &task, Fate fate,
                     const std::string &problem);

// Writes the lines of the log and the manifest that wait, the fates
// settled since the last call: whole lines, each output's once it is on
// disk.
void WriteRecords();

// True once a line of the log or the manifest could not be written (a full
// disk, or a stop signal while a FIFO had no room), which ends the run.
bool LogFailed();

// Settles every task held and not yet settled as STOPPED.
void SettleTheRestStopped();
