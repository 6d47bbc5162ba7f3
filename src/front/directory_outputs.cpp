#include "front/directory_outputs.h"

#include "common/settings.h"
#include "front/run_records.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/quoting.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

using Identity = std::pair<unsigned long long, unsigned long long>;

Identity Key(const FileIdentity &identity) {
  return {identity.device, identity.inode};
}

// "a/b/" gives b. The size test keeps a lone "/" from being emptied, though its base name is still
// empty.
std::string BaseName(std::string file) {
  while (file.size() > 1 && file.back() == '/')
    file.pop_back();
  std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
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

// The folder part of a path as given, as a folder below DIR: no leading /,
// no . components. False when a .. component would leave DIR.
bool KeptFolder(const std::string &file, std::string &folder) {
  folder.clear();
  std::size_t slash = file.rfind('/');
  std::string path = slash == std::string::npos ? "" : file.substr(0, slash);
  // "/a/./b//c.doc" gives a/b: empty parts and single dots drop out. The test for .. is made on
  // each part, so a/../b.doc is refused as well.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part == "..")
      return false;
    if (!part.empty() && part != ".")
      folder += (folder.empty() ? "" : "/") + part;
  }
  return true;
}

std::string Joined(const std::string &folder, const std::string &name) {
  return folder.empty() ? name : folder + "/" + name;
}

// Of the files found, how many the include globs took, and how many they
// would take without regard to case.
struct IncludeTally {
  std::size_t found = 0, taken = 0, takenIgnoringCase = 0;
} Included;

bool IsChosen(const FileChoice &choice, const std::string &file) {
  std::string name = BaseName(file);
  bool included = choice.include.empty() ||
                  MatchesAnyGlob(choice.include, name, choice.ignoreCase);
  if (!choice.include.empty()) {
    ++Included.found;
    Included.taken += included;
    Included.takenIgnoringCase +=
        included || MatchesAnyGlob(choice.include, name, true);
  }
  return included && !MatchesAnyGlob(choice.exclude, name, choice.ignoreCase);
}

// An include that took none of the files found is said, as it may be a
// glob of the wrong case.
void TellOfAnEmptyInclude(const FileChoice &choice) {
  if (Included.found == 0 || Included.taken != 0)
    return;
  std::string note = "--include took none of the " +
                     std::to_string(Included.found) + " files found";
  if (!choice.ignoreCase && Included.takenIgnoringCase != 0)
    note += "; with --ignore-case it takes " +
            std::to_string(Included.takenIgnoringCase);
  WarnUser(note);
}

// DIR and the record files are never walked.
std::vector<FileIdentity> LeftOutOfWalks(const std::string &dir) {
  std::vector<FileIdentity> leftOut = RecordIdentities();
  if (IsDirectory(dir))
    leftOut.push_back(FactsOf(dir).identity);
  return leftOut;
}

void AddOperand(const std::string &file, bool recursive, bool parents,
                const std::string &dir, const FileChoice &choice,
                const std::vector<FileIdentity> &leftOut,
                std::vector<BatchFile> &files) {
  std::string leaves = "output would leave " + QuotedName(dir);
  std::string kept;
  bool folder = recursive && IsDirectory(file);
  if (!folder && choice.operandsToo && !IsChosen(choice, file))
    return;
  bool named = !folder && !choice.operandsToo;
  if (parents && !KeptFolder(file, kept))
    return files.push_back({file, "", leaves, named});
  if (!folder)
    return files.push_back({file, parents ? kept : "", "", named});
  // With --parents the operand's own path comes before what is below it.
  std::string top;
  if (parents && !KeptFolder(file + "/x", top))
    return files.push_back({file, "", leaves});
  for (TreeEntry &entry :
       WalkTree(file, leftOut, choice.excludeFolder, choice.ignoreCase))
    if (!entry.error.empty() || IsChosen(choice, entry.path))
      files.push_back({entry.path,
                       parents ? Joined(top, entry.folder) : entry.folder,
                       entry.error});
}

} // namespace

std::vector<BatchFile> FilesOfOperands(const std::vector<std::string> &files,
                                       bool recursive, bool parents,
                                       const std::string &dir,
                                       const FileChoice &choice) {
  std::vector<BatchFile> all;
  std::vector<FileIdentity> leftOut = LeftOutOfWalks(dir);
  Included = IncludeTally();
  for (const std::string &file : files)
    AddOperand(file, recursive, parents, dir, choice, leftOut, all);
  TellOfAnEmptyInclude(choice);
  return all;
}

namespace {

// The tasks of the files in the share, each with its input and output.
std::vector<FileTask> TasksInShare(std::vector<BatchFile> &files,
                                   const std::string &dir, const Share &share) {
  std::string base = dir.ends_with('/') ? dir : dir + "/";
  std::vector<FileTask> tasks;
  for (BatchFile &file : files) {
    std::string output = OutputNameFor(file.file, base + file.folder);
    if (share.shares != 0 && ShareOf(output, dir, share.shares) != share.share)
      continue;
    FileTask &task = tasks.emplace_back();
    task.input = std::move(file.file);
    task.output = std::move(output);
    task.named = file.named;
    task.refusal = task.input.empty() ? "invalid zero-length file name"
                                      : std::move(file.refusal);
  }
  return tasks;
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
                                           bool noClobber, const Share &share) {
  std::vector<FileTask> tasks = TasksInShare(files, dir, share);
  std::set<Identity> inputs;
  for (FileTask &task : tasks) {
    if (!task.refusal.empty())
      continue;
    FileFacts facts = FactsOf(task.input);
    task.bytes = facts.size;
    RefuseRecordsAt(facts.identity, "the input " + QuotedName(task.input));
    if (facts.exists)
      inputs.insert(Key(facts.identity));
  }
  std::map<std::string, std::size_t> lastClaimant;
  std::map<std::string, bool> folderIsThere;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    FileTask &task = tasks[i];
    if (!task.refusal.empty())
      continue;
    std::string folder = task.output.substr(0, task.output.rfind('/') + 1);
    // A folder not made yet holds no output: a fresh run looks up none.
    auto [known, isNew] = folderIsThere.try_emplace(folder, false);
    if (isNew)
      known->second = FactsOf(folder).exists;
    FileFacts output =
        known->second ? FactsOf(task.output, false) : FileFacts();
    RefuseRecordsAt(output.identity, "the output " + QuotedName(task.output));
    task.outputRefusal = OutputRefusal(task, output, inputs);
    if (!task.outputRefusal.empty())
      continue;
    task.skippedIfDocument = noClobber && output.regular;
    auto [claimant, first] = lastClaimant.try_emplace(task.output, i);
    task.claimant = first ? NO_TASK : std::exchange(claimant->second, i);
  }
  SkipWhereAlone(tasks);
  return tasks;
}
