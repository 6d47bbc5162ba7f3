// Where each file of a batch goes in its output directory.
#pragma once

#include "front/batch.h"

#include <string>
#include <vector>

// DIR/NAME.txt, NAME being the file's base name without its last
// extension: ch1.doc gives ch1.txt, a.b.doc a.b.txt, notes notes.txt. A
// leading dot starts no extension.
std::string OutputNameFor(const std::string &file, const std::string &dir);

// Creates the directory if it is missing and plans one task per file. A
// file whose output name an earlier file already has, or whose output
// would be one of the inputs, is refused; with noClobber a file whose
// output exists is skipped.
std::vector<FileTask>
PlanDirectoryOutputs(const std::vector<std::string> &files,
                     const std::string &dir, bool noClobber);
