// Where each file of a batch goes in its output directory.
#pragma once

#include "batch/batch.h"
#include "platform/file_system.h"

#include <string>
#include <vector>

// DIR/NAME.txt (.md in the Markdown form), NAME being the file's base
// name without its last extension: ch1.doc gives ch1.txt, a.b.doc a.b.txt,
// notes notes.txt. A leading dot starts no extension. With the settings'
// keepExtension, NAME is the whole base name: ch1.doc gives ch1.doc.txt.
std::string OutputNameFor(const std::string &file, const std::string &dir);

// Why a task may not write its output, once the holder's output has the
// name: "output 'OUT' is already written from 'IN'", and where the two base
// names differ, "; --keep-extension keeps both".
std::string CollisionProblem(const FileTask &task, const FileTask &holder);

// A file to convert, with the folder below DIR that its output goes to,
// or why it cannot be converted.
struct BatchFile {
  std::string file;
  std::string folder;
  std::string refusal;
  bool named = false;    // a FILE operand itself
  FileIdentity identity; // where the walk that found it told it
  bool link = false;     // a symbolic link the walk found: told, not followed
};

// The last part of a path, trailing slashes left out.
std::string BaseName(std::string file);

// The share, of shares, that a task's file belongs to: a fixed hash of
// its output path below DIR (FNV-1a, 64 bits, mixed by MurmurHash3's
// finalizer so that names in sequence spread evenly), modulo shares. It
// depends on that path alone, so the shares of one command line cover a
// run without overlap, and a file keeps its share whatever else the run
// holds, for as long as the program's version is the same.
unsigned long long ShareOf(const std::string &output, const std::string &dir,
                           unsigned long long shares);

// Share K of N: the files whose outputs are in it; N 0 for the whole run.
struct Share {
  unsigned long long share = 0, shares = 0;
};

// Plans one task per file of the share, the directory made or not, in the
// order of the files. A file whose output would be one of the inputs, is a
// symbolic link or is anything else but a regular file, may not write it
// (outputRefusal). Of the others, each file whose output path an earlier
// one has names that one its claimant; with noClobber a file whose output
// is a regular file is skipped, or, when another file has its output,
// skipped if it is a document. A record file that is an input or an
// output ends the run as a usage error. DIR made by the run holds nothing
// it did not write. With looksAtFolders (a dry run), an output whose
// folder could not be made or written is refused as the run would fail it.
std::vector<FileTask> PlanDirectoryOutputs(std::vector<BatchFile> files,
                                           const std::string &dir,
                                           bool noClobber, const Share &share,
                                           bool dirIsNew = false,
                                           bool looksAtFolders = false);
