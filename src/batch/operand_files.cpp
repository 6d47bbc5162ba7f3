/*
 * Turns the FILE operands into files to convert, each with the folder its output goes to or the
 * reason it is refused. FilesOfOperands gathers them all at once. Where IsWalkedAlone allows it,
 * StartFolderPlan and then PlanNextPart, called until it answers false, plan one folder's files at
 * a time into the task book instead. Both ways choose by the same globs and count in Included,
 * which is reset at the start and reported at the end. As Included, Walking and WalkTop are shared
 * state, only one plan can be under way.
 */
#include "batch/operand_files.h"

#include "batch/run_records.h"
#include "batch/task_book.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/folder_walk.h"
#include "platform/quoting.h"

#include <utility>

namespace {

// The folder part of a path as given, as a folder below DIR: no leading /,
// no . components. False when a .. component would leave DIR.
bool KeptFolder(const std::string &file, std::string &folder) {
  folder.clear();
  // The last component is cut off unjudged, so a caller that wants a whole folder path kept adds
  // "/x" to it. For /a/./b//c.doc the parts are "", a, ., b and "", which leaves a/b.
  std::size_t slash = file.rfind('/');
  std::string path = slash == std::string::npos ? "" : file.substr(0, slash);
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    // One .. refuses the path wherever it stands, even in a/../b.doc. The folder then holds only
    // the parts before it, and is not to be used.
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
    // The tally is taken before the excludes are looked at: a file that an include takes and an
    // exclude drops still counts as taken, so the note blames the include alone.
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
  // Without an include nothing is counted, so found stays 0 and no note is given.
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
  // A DIR that is still to be made has no identity to leave out.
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
  // An operand that will be walked is not held against the globs by its own name; they apply to
  // the files found below it.
  if (!folder && choice.operandsToo && !IsChosen(choice, file))
    return;
  bool named = !folder && !choice.operandsToo;
  if (parents && !KeptFolder(file, kept))
    return files.push_back({file, "", leaves, named, {}});
  if (!folder)
    return files.push_back({file, parents ? kept : "", "", named, {}});
  // With --parents the operand's own path comes before what is below it.
  std::string top;
  // The added /x makes the operand's last component count: docs/old gives docs/old, while docs/..,
  // whose last part the check above did not see, is refused here.
  if (parents && !KeptFolder(file + "/x", top))
    return files.push_back({file, "", leaves, false, {}});
  // An entry with an error skips the globs, so that a folder the walk could not read is reported
  // whatever its name.
  for (TreeEntry &entry :
       WalkTree(file, leftOut, choice.excludeFolder, choice.ignoreCase))
    if (!entry.error.empty() || IsChosen(choice, entry.path))
      files.push_back({entry.path,
                       parents ? Joined(top, entry.folder) : entry.folder,
                       entry.error, false, entry.identity, entry.link});
}

} // namespace

std::vector<BatchFile> FilesOfOperands(const std::vector<std::string> &files,
                                       bool recursive, bool parents,
                                       const std::string &dir,
                                       const FileChoice &choice) {
  std::vector<BatchFile> all;
  std::vector<FileIdentity> leftOut = LeftOutOfWalks(dir);
  // One tally spans all the operands, so an include that takes files under one folder and none
  // under another gives no note.
  Included = IncludeTally();
  for (const std::string &file : files)
    AddOperand(file, recursive, parents, dir, choice, leftOut, all);
  TellOfAnEmptyInclude(choice);
  return all;
}

namespace {

// The run's settings, copied by StartFolderPlan because PlanNextPart is called without arguments.
DirectoryRun Walking;
std::string WalkTop; // with --parents, the folder's own path below DIR

} // namespace

bool IsWalkedAlone(const std::vector<std::string> &files,
                   const DirectoryRun &run) {
  std::string top;
  // Only the verdict of KeptFolder matters here, not top. A path with .. is left to
  // FilesOfOperands, which lists it as refused.
  if (!run.recursive || files.size() != 1 || !IsDirectory(files[0]) ||
      (run.parents && !KeptFolder(files[0] + "/x", top)) ||
      IsInsideFolder(files[0], run.dir) || IsInsideFolder(run.dir, files[0]))
    return false;
  if (AnyRecordWaits()) // its name is held against every output first
    return false;
  // A record inside DIR might turn out to be the output of a folder planned only later, when other
  // files are already written. Standard output may itself be a file in DIR, so - is looked up
  // through its descriptor.
  for (const RecordFile *record : {&RunLog, &RunManifest})
    if (record->identity.known &&
        IsInsideFolder(record->name == "-" ? "/proc/self/fd/1" : record->name,
                       run.dir))
      return false;
  return true;
}

void StartFolderPlan(const std::string &folder, const DirectoryRun &run) {
  Walking = run;
  Included = IncludeTally();
  // The result needs no check, as IsWalkedAlone has already turned down a folder whose path is
  // refused.
  if (run.parents)
    KeptFolder(folder + "/x", WalkTop);
  StartWalk(folder, LeftOutOfWalks(run.dir), run.choice.excludeFolder,
            run.choice.ignoreCase);
}

bool PlanNextPart() {
  // A folder that yields no task, for instance because the globs or the share leave out all its
  // files, is passed over: an answer of true means that the book has grown.
  for (WalkedFolder folder; NextWalkedFolder(folder);) {
    std::string below =
        Walking.parents ? Joined(WalkTop, folder.folder) : folder.folder;
    std::vector<BatchFile> files;
    for (const WalkedFile &file : folder.files)
      if (std::string path = Joined(folder.path, file.name);
          IsChosen(Walking.choice, path))
        files.push_back({path, below, "", false, file.identity, file.link});
    // The folder's own error becomes an entry beside the files that were found in it, and is not
    // held against the globs.
    if (!folder.error.empty())
      files.push_back({folder.path, below, folder.error, false, {}});
    std::vector<FileTask> tasks =
        PlanDirectoryOutputs(std::move(files), Walking.dir, Walking.noClobber,
                             Walking.share, Walking.dirIsNew, Walking.dryRun);
    if (!tasks.empty()) {
      AddPlannedTasks(std::move(tasks), false);
      return true;
    }
  }
  TellOfAnEmptyInclude(Walking.choice);
  // The empty part adds no task and only marks the plan complete.
  AddPlannedTasks({}, true);
  return false;
}
