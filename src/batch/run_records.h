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
// is). The manifest may not be the log. One whose folder is missing but
// would lie in the output directory dir (empty without -d) waits for the
// run to make that folder.
void OpenRunLog(const std::string &name, bool dryRun, const std::string &dir);
void OpenRunManifest(const std::string &name, bool dryRun,
                     const std::string &dir);

// The files the walk of a folder passes over: the records.
std::vector<FileIdentity> RecordIdentities();

// Ends the run as a usage error, before anything is written, when a
// record file is the file, which has the role ("the input 'a.doc'").
void RefuseRecordsAt(const FileIdentity &file, const std::string &role);

// Ends the run as a usage error, before anything is written, when a record
// that waits for its folder has the resolved name (ResolvedName) of the
// file, which has the role.
void RefuseRecordsNamed(const std::string &resolvedName,
                        const std::string &role);

// True when a record waits for its folder.
bool AnyRecordWaits();

// The checks are done: the records are the run's to keep.
void KeepRunRecords();

// The output directory is made: the records that waited for it are made
// too, with their missing folders, and kept.
void OpenWaitingRecords();
