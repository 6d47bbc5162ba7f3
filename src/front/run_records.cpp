#include "front/run_records.h"

#include "platform/failure.h"
#include "platform/quoting.h"

RecordFile RunLog;

void OpenRunLog(const std::string &name, bool dryRun) {
  if (!dryRun) {
    RunLog = OpenRecordFile(name);
    return;
  }
  RunLog.name = name;
  RunLog.identity = FactsOf(name).identity;
}

std::vector<FileIdentity> RecordIdentities() {
  std::vector<FileIdentity> identities;
  if (RunLog.identity.known)
    identities.push_back(RunLog.identity);
  return identities;
}

namespace {

std::string Shown(const RecordFile &record) {
  return record.name == "-" ? "on standard output" : QuotedName(record.name);
}

} // namespace

void RefuseRecordsAt(const FileIdentity &file, const std::string &role) {
  if (RunLog.identity.Is(file))
    FailUsage("the log " + Shown(RunLog) + " is " + role);
}

void KeepRunRecords() {
  if (RunLog.handle >= 0)
    KeepRecordFile(RunLog);
}
