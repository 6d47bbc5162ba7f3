#include "front/directory_outputs.h"

#include "common/settings.h"
#include "front/run_records.h"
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

std::string BaseName(std::string file) {
  while (file.size() > 1 && file.back() == '/')
    file.pop_back();
  std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

// Why the task may not write its output, if it may not; its own names
// never lead through a link.
std::string Refusal(const FileTask &task, const FileFacts &output,
                    const std::string &first,
                    const std::set<Identity> &inputs) {
  std::string shown = "output " + QuotedName(task.output);
  if (task.input.empty())
    return "invalid zero-length file name";
  if (!first.empty())
    return shown + " is already written from " + QuotedName(first);
  if (output.link)
    return shown + " is a symbolic link; not replaced";
  if (output.exists && !output.regular)
    return shown + " is not a regular file; not replaced";
  if (output.exists && inputs.count(Key(output.identity)) != 0)
    return shown + " would replace an input";
  return "";
}

} // namespace

unsigned long long ShareOf(const FileTask &task, const std::string &dir,
                           unsigned long long shares) {
  std::string base = dir.ends_with('/') ? dir : dir + "/";
  std::string_view below = task.output;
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
  if (dot != std::string::npos && dot > 0)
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

bool IsChosen(const FileChoice &choice, const std::string &file) {
  std::string name = BaseName(file);
  return (choice.include.empty() || MatchesAnyGlob(choice.include, name)) &&
         !MatchesAnyGlob(choice.exclude, name);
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
  for (TreeEntry &entry : WalkTree(file, leftOut, choice.excludeFolder))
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
  for (const std::string &file : files)
    AddOperand(file, recursive, parents, dir, choice, leftOut, all);
  return all;
}

std::vector<FileTask> PlanDirectoryOutputs(const std::vector<BatchFile> &files,
                                           const std::string &dir,
                                           bool noClobber) {
  std::vector<FileTask> tasks(files.size());
  std::set<Identity> inputs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    tasks[i].input = files[i].file;
    tasks[i].named = files[i].named;
    if (!files[i].refusal.empty())
      continue;
    FileFacts facts = FactsOf(files[i].file);
    tasks[i].bytes = facts.size;
    RefuseRecordsAt(facts.identity, "the input " + QuotedName(files[i].file));
    if (facts.exists)
      inputs.insert(Key(facts.identity));
  }
  std::string base = dir.ends_with('/') ? dir : dir + "/";
  std::map<std::string, std::string> firstOfOutput;
  std::map<std::string, bool> folderIsThere;
  for (std::size_t i = 0; i < files.size(); ++i) {
    FileTask &task = tasks[i];
    std::string folder = base + files[i].folder;
    task.output = OutputNameFor(task.input, folder);
    if (!files[i].refusal.empty()) {
      task.refusal = files[i].refusal;
      continue;
    }
    std::string &first = firstOfOutput[task.output];
    // A folder not made yet holds no output: a fresh run looks up none.
    auto [known, isNew] = folderIsThere.try_emplace(folder, false);
    if (isNew)
      known->second = FactsOf(folder).exists;
    FileFacts output =
        known->second ? FactsOf(task.output, false) : FileFacts();
    RefuseRecordsAt(output.identity, "the output " + QuotedName(task.output));
    task.refusal = Refusal(task, output, first, inputs);
    task.skipped = task.refusal.empty() && noClobber && output.regular;
    if (first.empty() && task.refusal.empty())
      first = task.input;
  }
  return tasks;
}
