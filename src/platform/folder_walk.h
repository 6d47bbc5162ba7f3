// A folder tree walked a folder at a time, depth first: each folder's
// regular files and symbolic links, then its subfolders, both in sorted
// name order. Links met on the way are listed as links and never followed
// (the top itself is, when given as one), other kinds of file are passed
// over, and so are the files and folders
// left out (by device and inode, whatever the path to them), a folder with
// all under it, and each folder below the top whose name matches one of
// the globs (as MatchesAnyGlob). One walk at a time; a folder held open
// for each level above the one listed.
#pragma once

#include "platform/file_system.h"

#include <string>
#include <vector>

struct WalkedFile {
  std::string name;
  FileIdentity identity; // its folder's device and its inode, unstat'ed
  bool link = false;     // a symbolic link, to anything or nothing
};

struct WalkedFolder {
  std::string path;   // as it can be opened: the top's name, then below
  std::string folder; // relative to the top; empty at the top itself
  std::vector<WalkedFile> files;
  std::string error; // why it, or the rest of its listing, could not be read
};

void StartWalk(const std::string &top, const std::vector<FileIdentity> &leftOut,
               const std::vector<std::string> &folderGlobs, bool ignoreCase);

// The next folder of the walk; false once every folder was given.
bool NextWalkedFolder(WalkedFolder &folder);

// One name met by a whole walk: a regular file or a symbolic link, with
// the path of its folder relative to the top, or a folder that could not
// be read, with the reason.
struct TreeEntry {
  std::string path;      // as it can be opened: the top's name, then below
  std::string folder;    // relative to the top; empty at the top itself
  std::string error;     // why the folder could not be read, if it could not
  FileIdentity identity; // a file's, as the listing gives it
  bool link = false;
};

// The whole walk at once, folder after folder.
std::vector<TreeEntry> WalkTree(const std::string &top,
                                const std::vector<FileIdentity> &leftOut,
                                const std::vector<std::string> &folderGlobs,
                                bool ignoreCase);
