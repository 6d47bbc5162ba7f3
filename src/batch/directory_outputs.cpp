#include "batch/directory_outputs.h"

#include "batch/run_records.h"
#include "convert/settings.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/folder_walk.h"
#include "platform/quoting.h"

#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

using Identity = std::pair<unsigned long long, unsigned long long>;

Identity Key(const FileIdentity &identity) {
  return {identity.device, identity.inode};
}

// Why the task may not write its output, if it may not; its own names
// never lead through a link.
std::string OutputRefusal(const FileTask &task, const FileFacts &output,
                          const std::set<Identity> &inputs) {
  std::string shown = "output " + QuotedName(task.output);
  if (output.link)
    return shown + " is a symbolic link; not replaced";
  if (output.exists && !output.regular)
    return shown + " is not a regular file; not replaced";
  if (output.exists && inputs.count(Key(output.identity)) != 0)
    return shown + " would replace an input";
  return "";
}

} // namespace

std::string BaseName(std::string file) {
  while (file.size() > 1 && file.back() == '/')
    file.pop_back();
  std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

std::string CollisionProblem(const FileTask &task, const FileTask &holder) {
  std::string problem = "output " + QuotedName(task.output) +
                        " is already written from " + QuotedName(holder.input);
  if (!Settings.keepExtension && BaseName(task.input) != BaseName(holder.input))
    problem += "; --keep-extension keeps both";
  return problem;
}

unsigned long long ShareOf(const std::string &output, const std::string &dir,
                           unsigned long long shares) {
  std::string base = dir.ends_with('/') ? dir : dir + "/";
  std::string_view below = output;
  if (below.starts_with(base))
    below.remove_prefix(base.size());
  unsigned long long hash = 0xcbf29ce484222325ull;
  for (unsigned char byte : below)
    hash = (hash ^ byte) * 0x100000001b3ull;
  // FNV-1a's low bits follow a name's last bytes; the finalizer makes every
  // bit depend on all of them.
  hash = (hash ^ hash >> 33) * 0xff51afd7ed558ccdull;
  hash = (hash ^ hash >> 33) * 0xc4ceb9fe1a85ec53ull;
  return (hash ^ hash >> 33) % shares;
}

std::string OutputNameFor(const std::string &file, const std::string &dir) {
  std::string name = BaseName(file);
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && !Settings.keepExtension)
    name.resize(dot);
  return (dir.ends_with('/') ? dir : dir + "/") + name +
         std::string(Settings.form->extension);
}

namespace {

// The tasks of the files in the share, each with its input and output.
std::vector<FileTask> TasksInShare(std::vector<BatchFile> &files,
                                   const std::string &dir, const Share &share,
                                   std::vector<FileIdentity> &identities) {
  std::string base = dir.ends_with('/') ? dir : dir + "/";
  std::vector<FileTask> tasks;
  for (BatchFile &file : files) {
    std::string output = OutputNameFor(file.file, base + file.folder);
    if (share.shares != 0 && ShareOf(output, dir, share.shares) != share.share)
      continue;
    identities.push_back(file.identity);
    FileTask &task = tasks.emplace_back();
    task.input = std::move(file.file);
    task.output = std::move(output);
    task.named = file.named;
    task.link = file.link;
    task.emptyName = task.input.empty();
    task.refusal = task.emptyName ? ZERO_LENGTH_NAME : std::move(file.refusal);
  }
  return tasks;
}

// Why the output could not be written where its folder is, as the run would
// fail it: "" when it could. Each folder is looked at once.
std::string FolderRefusal(const FileTask &task, const std::string &folder,
                          std::map<std::string, int> &folderError) {
  auto [known, isNew] = folderError.try_emplace(folder, 0);
  std::string missing;
  if (isNew)
    known->second = FolderWriteError(folder, missing);
  if (known->second == 0)
    return "";
  return QuotedName(task.output) + ": " + std::strerror(known->second);
}

// A file whose output exists is skipped unread when no other file has that
// output; else it is read, as a file of another format never holds a name.
void SkipWhereAlone(std::vector<FileTask> &tasks) {
  std::vector<bool> shared(tasks.size(), false);
  for (std::size_t i = 0; i < tasks.size(); ++i)
    if (tasks[i].claimant != NO_TASK)
      shared[i] = shared[tasks[i].claimant] = true;
  for (std::size_t i = 0; i < tasks.size(); ++i)
    if (tasks[i].skippedIfDocument && !shared[i])
      std::swap(tasks[i].skipped, tasks[i].skippedIfDocument);
}

} // namespace

std::vector<FileTask> PlanDirectoryOutputs(std::vector<BatchFile> files,
                                           const std::string &dir,
                                           bool noClobber, const Share &share,
                                           bool dirIsNew, bool looksAtFolders) {
  std::vector<FileIdentity> identities;
  std::vector<FileTask> tasks = TasksInShare(files, dir, share, identities);
  std::set<Identity> inputs;
  // Which file an input is matters for a record, and for an output that
  // exists; in DIR made by the run none does.
  bool identitiesNeeded = !dirIsNew || !RecordIdentities().empty();
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    FileTask &task = tasks[i];
    if (!task.refusal.empty() || task.link)
      continue;
    FileFacts facts;
    if (identities[i].known) { // a walk's file: its size is not asked for
      facts = {true, true, false, UNKNOWN_SIZE, identities[i]};
    } else if (!identitiesNeeded) {
      facts = {false, false, false, UNKNOWN_SIZE, {}};
    } else {
      facts = FactsOf(task.input);
      RefuseRecordsAt(facts.identity, "the input " + QuotedName(task.input));
    }
    task.bytes = facts.size;
    if (facts.exists)
      inputs.insert(Key(facts.identity));
  }
  std::map<std::string, std::size_t> lastClaimant;
  std::map<std::string, bool> folderIsThere;
  std::map<std::string, int> folderError; // a dry run's, by folder
  if (dirIsNew) // made by this run, empty as its outputs are planned
    folderIsThere[dir.ends_with('/') ? dir : dir + "/"] = false;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    FileTask &task = tasks[i];
    if (!task.refusal.empty() || task.link) // a link has no output
      continue;
    std::string folder = task.output.substr(0, task.output.rfind('/') + 1);
    // A folder not made yet holds no output: a fresh run looks up none.
    auto [known, isNew] = folderIsThere.try_emplace(folder, false);
    if (isNew)
      known->second = FactsOf(folder).exists;
    FileFacts output =
        known->second ? FactsOf(task.output, false) : FileFacts();
    if (output.exists) // a record is a file that is there
      RefuseRecordsAt(output.identity, "the output " + QuotedName(task.output));
    else if (!known->second && AnyRecordWaits()) // or one yet to be made
      RefuseRecordsNamed(ResolvedName(task.output),
                         "the output " + QuotedName(task.output));
    task.outputRefusal = OutputRefusal(task, output, inputs);
    if (looksAtFolders && task.outputRefusal.empty())
      task.outputRefusal = FolderRefusal(task, folder, folderError);
    if (!task.outputRefusal.empty())
      continue;
    task.skippedIfDocument = noClobber && output.regular;
    auto [claimant, first] = lastClaimant.try_emplace(task.output, i);
    task.claimant = first ? NO_TASK : std::exchange(claimant->second, i);
  }
  SkipWhereAlone(tasks);
  return tasks;
}
