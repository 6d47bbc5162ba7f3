/*
 * Holds the log and the manifest of a run and refuses a run in which either is also a file it
 * reads or writes. Each is opened first, then compared through RefuseRecordsAt, and kept last.
 */
#include "front/run_records.h"

#include "platform/failure.h"
#include "platform/quoting.h"

RecordFile RunLog;
RecordFile RunManifest;

namespace {

RecordFile OpenRecord(const std::string &name, bool dryRun) {
  if (!dryRun)
    return OpenRecordFile(name);
  // A dry run takes only the name and identity, so clashes are still refused though nothing is
  // opened.
  RecordFile record;
  record.name = name;
  record.identity = FactsOf(name).identity;
  return record;
}

std::string Shown(const RecordFile &record) {
  return record.name == "-" ? "on standard output" : QuotedName(record.name);
}

} // namespace

void OpenRunLog(const std::string &name, bool dryRun) {
  RunLog = OpenRecord(name, dryRun);
}

void OpenRunManifest(const std::string &name, bool dryRun) {
  RunManifest = OpenRecord(name, dryRun);
  // The log must be opened before the manifest, or this finds nothing to compare.
  if (RunLog.identity.Is(RunManifest.identity))
    FailUsage("the manifest " + Shown(RunManifest) + " is the log");
}

std::vector<FileIdentity> RecordIdentities() {
  std::vector<FileIdentity> identities;
  for (const RecordFile *record : {&RunLog, &RunManifest})
    if (record->identity.known)
      identities.push_back(record->identity);
  return identities;
}

// The role ends the sentence: "the log 'a' is the input 'a'".
void RefuseRecordsAt(const FileIdentity &file, const std::string &role) {
  if (RunLog.identity.Is(file))
    FailUsage("the log " + Shown(RunLog) + " is " + role);
  if (RunManifest.identity.Is(file))
    FailUsage("the manifest " + Shown(RunManifest) + " is " + role);
}

void KeepRunRecords() {
  for (RecordFile *record : {&RunLog, &RunManifest})
    if (record->handle >= 0)
      KeepRecordFile(*record);
}
