// The files a batch keeps its records in (the log): opened before the run
// plans, so that it can be made sure that none of them is an input or an
// output of the run, which a record would destroy or which would destroy
// the records.
#pragma once

#include "platform/record_files.h"

#include <string>

// The run's log; its handle is -1 when there is none, or in a dry run,
// which only knows its identity.
extern RecordFile RunLog;

// Opens the log (or, for a dry run, finds out which file it is).
void OpenRunLog(const std::string &name, bool dryRun);

// The files the walk of a folder passes over: the records.
std::vector<FileIdentity> RecordIdentities();

// Ends the run as a usage error, before anything is written, when a
// record file is the file, which has the role ("the input 'a.doc'").
void RefuseRecordsAt(const FileIdentity &file, const std::string &role);

// The checks are done: the records are the run's to keep.
void KeepRunRecords();
