/*
 * Opens the run's log and manifest and ends the run when one is the other, an input or an output.
 * A record is opened at once, only identified in a dry run, or left waiting while its folder in
 * DIR is missing. Records with an identity are compared by it, waiting ones by resolved name. The
 * log must be opened before the manifest, whose check reads RunLog.
 */
#include "batch/run_records.h"

#include "platform/failure.h"
#include "platform/quoting.h"

RecordFile RunLog;
RecordFile RunManifest;

namespace {

// A record whose folder is not there waits for it when it lies in DIR,
// which -d makes as it makes DIR; any other fails to open as it would.
bool WaitsForFolder(const std::string &name, const std::string &dir) {
  if (dir.empty() || name == "-" || IsDirectory(DirectoryOf(name)))
    return false;
  std::string inner = ResolvedName(name), outer = ResolvedName(dir);
  // The added slash keeps a DIR of /out from taking in /out2/log. An empty outer would become /
  // and match every absolute name, so it is ruled out first.
  return !outer.empty() &&
         inner.starts_with(outer.ends_with('/') ? outer : outer + "/");
}

RecordFile OpenRecord(const std::string &name, bool dryRun,
                      const std::string &dir) {
  // This comes before the dry run's case, so that a dry run also has its waiting records held
  // against the names of inputs and outputs.
  if (WaitsForFolder(name, dir))
    return {.name = name,
            .identity = {},
            .waitsForFolder = true,
            .resolvedName = ResolvedName(name)};
  if (!dryRun)
    return OpenRecordFile(name);
  RecordFile record;
  record.name = name;
  record.identity = FactsOf(name).identity;
  return record;
}

std::string Shown(const RecordFile &record) {
  return record.name == "-" ? "on standard output" : QuotedName(record.name);
}

} // namespace

void OpenRunLog(const std::string &name, bool dryRun, const std::string &dir) {
  RunLog = OpenRecord(name, dryRun, dir);
}

void OpenRunManifest(const std::string &name, bool dryRun,
                     const std::string &dir) {
  RunManifest = OpenRecord(name, dryRun, dir);
  // A waiting log has no identity yet, so it can only be told from the manifest by its resolved
  // name.
  if (RunLog.identity.Is(RunManifest.identity) ||
      (RunLog.waitsForFolder &&
       RunLog.resolvedName == RunManifest.resolvedName))
    FailUsage("the manifest " + Shown(RunManifest) + " is the log");
}

std::vector<FileIdentity> RecordIdentities() {
  std::vector<FileIdentity> identities;
  for (const RecordFile *record : {&RunLog, &RunManifest})
    if (record->identity.known)
      identities.push_back(record->identity);
  return identities;
}

void RefuseRecordsAt(const FileIdentity &file, const std::string &role) {
  if (RunLog.identity.Is(file))
    FailUsage("the log " + Shown(RunLog) + " is " + role);
  if (RunManifest.identity.Is(file))
    FailUsage("the manifest " + Shown(RunManifest) + " is " + role);
}

void RefuseRecordsNamed(const std::string &resolvedName,
                        const std::string &role) {
  if (RunLog.waitsForFolder && RunLog.resolvedName == resolvedName)
    FailUsage("the log " + Shown(RunLog) + " is " + role);
  if (RunManifest.waitsForFolder && RunManifest.resolvedName == resolvedName)
    FailUsage("the manifest " + Shown(RunManifest) + " is " + role);
}

bool AnyRecordWaits() {
  return RunLog.waitsForFolder || RunManifest.waitsForFolder;
}

void OpenWaitingRecords() {
  for (RecordFile *record : {&RunLog, &RunManifest})
    if (record->waitsForFolder) {
      // The folder must be there before the file can be opened in it, and its name is taken from
      // the record before the next line replaces that record.
      CreateDirectories(DirectoryOf(record->name));
      *record = OpenRecordFile(record->name);
      KeepRecordFile(*record);
    }
}

void KeepRunRecords() {
  // A record without a handle is passed over: one that waits is kept by OpenWaitingRecords once it
  // is opened.
  for (RecordFile *record : {&RunLog, &RunManifest})
    if (record->handle >= 0)
      KeepRecordFile(*record);
}
