// The files a batch keeps its records in (the log, the manifest): opened
// before the run plans, so that it can be made sure that none of them is
// an input or an output of the run, which a record would destroy or which
// would destroy the records.
#pragma once

#include "platform/record_files.h"

#include <string>

// The run's log and manifest; a handle is -1 when there is none, or in a
// dry run, which only knows their identities.
extern RecordFile RunLog;
extern RecordFile RunManifest;

// Opens the log or the manifest (or, for a dry run, finds out which file it
// is). The manifest may not be the log.
void OpenRunLog(const std::string &name, bool dryRun);
void OpenRunManifest(const std::string &name, bool dryRun);

// The files the walk of a folder passes over: the records.
std::vector<FileIdentity> RecordIdentities();

// Ends the run as a usage error, before anything is written, when a
// record file is the file, which has the role ("the input 'a.doc'").
void RefuseRecordsAt(const FileIdentity &file, const std::string &role);

// The checks are done: the records are the run's to keep.
void KeepRunRecords();
