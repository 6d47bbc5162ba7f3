// The files a run into a directory takes: the FILE operands, the files
// found under folders walked with -r, chosen by their base names; planned
// at once, or, for one folder walked alone, a folder at a time as the
// batch asks for more, so that the parent holds a folder's files, not the
// tree's.
#pragma once

#include "batch/directory_outputs.h"

#include <string>
#include <vector>

// Which files a run takes by their base names: one that matches an
// include, when any is given, and no exclude; folders met by a walk whose
// names match an excludeFolder are passed over.
struct FileChoice {
  std::vector<std::string> include, exclude, excludeFolder;
  bool operandsToo = false; // also the operands, as from --files0-from
  bool ignoreCase = false;  // globs match without regard to letter case
};

// How the FILE operands become files: with recursive, a folder is walked
// and each regular file under it keeps its folder relative to the
// operand; with parents, each file keeps its path as given (a leading /
// dropped; a .. in it is refused, as it would leave DIR). Else each
// output goes to DIR itself. DIR and the record files are never walked. The
// files a walk finds are chosen by the choice, and the operands themselves only
// when it says so: a FILE named on the command line is always taken. An
// include that takes none of the files found is said on standard error.
std::vector<BatchFile> FilesOfOperands(const std::vector<std::string> &files,
                                       bool recursive, bool parents,
                                       const std::string &dir,
                                       const FileChoice &choice);

// How the run's tasks are planned into the task book.
struct DirectoryRun {
  std::string dir;
  bool dirIsNew = false; // made by the run, once it is planned
  bool recursive = false, parents = false, noClobber = false;
  bool dryRun = false; // then each output folder is looked at
  FileChoice choice;
  Share share;
};

// True when the run walks one folder alone, which none of the run's
// records and no part of DIR lie in: then each output folder holds the
// outputs of one walked folder, and the run may be planned a folder at a
// time.
bool IsWalkedAlone(const std::vector<std::string> &files,
                   const DirectoryRun &run);

// Starts the walk of a folder that IsWalkedAlone, planned a part at a
// time by PlanNextPart.
void StartFolderPlan(const std::string &folder, const DirectoryRun &run);

// Plans the walk's next folder with files in it into the task book and
// answers true; at the walk's end, marks the plan complete (telling of an
// include that took none) and answers false.
bool PlanNextPart();
