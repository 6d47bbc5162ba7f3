/*
 * Walks a folder tree depth first, handing out one folder at a time with its files sorted by name,
 * a folder before its subfolders. StartWalk sets the top and the filters, then NextWalkedFolder is
 * called until it answers false; WalkTree does both and collects the results in one list. The
 * state lives in file-scope variables, so there is one walk at a time and a new start drops the
 * old one. Levels is the stack of folders with subfolders to visit, whose open listings let a
 * subfolder be opened relative to its parent. A folder that cannot be read is reported through its
 * error text and the walk goes on.
 */
#include "platform/folder_walk.h"

#include "platform/file_system_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder whose subfolders are still to be walked, held open.
struct Level {
  DIR *listing = nullptr;
  // path begins with the top as given, less trailing slashes, while folder gathers only the names
  // below the top: under "src", subfolder "a" adds "a" to both, giving path "src/a".
  std::string path, folder;
  std::vector<std::string> subfolders;
  std::size_t next = 0;
};

std::string Top;
// True while no top is waiting to be listed, so that NextWalkedFolder before a StartWalk simply
// answers false.
bool TopGiven = true;
std::vector<Level> Levels;
std::vector<FileIdentity> LeftOut;
std::vector<std::string> FolderGlobs;
bool GlobsIgnoreCase = false;

// Two parts of a path, either of which may be empty.
std::string Joined(const std::string &first, const std::string &second) {
  if (first.empty() || second.empty() || first.ends_with('/'))
    return first + second;
  return first + "/" + second;
}

bool IsLeftOut(const FileIdentity &identity) {
  return std::find(LeftOut.begin(), LeftOut.end(), identity) != LeftOut.end();
}

// What an entry of the listing is: a regular file, a folder, a symbolic
// link, or none of these (DT_UNKNOWN), looked up only where the listing
// does not say.
unsigned char TypeOf(DIR *listing, const dirent &entry, FileIdentity &found) {
  if (entry.d_type != DT_UNKNOWN)
    return entry.d_type;
  struct stat status;
  // Not following links lets a link be told from what it leads to. An entry that has vanished
  // since the listing comes back as DT_UNKNOWN, which ListFolder skips.
  if (fstatat(dirfd(listing), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
    return DT_UNKNOWN;
  found = {status.st_dev, status.st_ino, true};
  return S_ISDIR(status.st_mode)   ? DT_DIR
         : S_ISREG(status.st_mode) ? DT_REG
         : S_ISLNK(status.st_mode) ? DT_LNK
                                   : DT_UNKNOWN;
}

// Lists the folder open as handle (taken over) into folder, and holds it
// open for its subfolders; false when it is left out.
bool ListFolder(int handle, WalkedFolder &folder) {
  FileIdentity self = IdentityOfHandle(handle);
  if (IsLeftOut(self)) {
    close(handle);
    return false;
  }
  DIR *listing = fdopendir(handle);
  if (listing == nullptr) {
    // The text is taken before close, which may change errno. On success the listing owns the
    // handle, and closedir closes it.
    folder.error = std::strerror(errno);
    close(handle);
    return true;
  }
  Level level{listing, folder.path, folder.folder, {}, 0};
  errno = 0;
  // readdir answers null both at the end and on an error, and only errno tells them apart, so it
  // is cleared before every call, after a continue too.
  for (dirent *entry; (entry = readdir(listing)) != nullptr; errno = 0) {
    std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    // Borrowing the folder's device spares a stat for the entry. A file system mounted on a
    // subfolder has another device, which the check at the top of ListFolder sees once that
    // subfolder is open.
    FileIdentity identity{self.device, entry->d_ino, true};
    unsigned char type = TypeOf(listing, *entry, identity);
    if ((type != DT_REG && type != DT_DIR && type != DT_LNK) ||
        IsLeftOut(identity))
      continue;
    // A symbolic link is listed among the files and not descended into, so links cannot lead the
    // walk in a circle. The globs apply to the bare names of subfolders, not to files or to the
    // top.
    if (type != DT_DIR)
      folder.files.push_back({name, identity, type == DT_LNK});
    else if (!MatchesAnyGlob(FolderGlobs, name, GlobsIgnoreCase))
      level.subfolders.push_back(name);
  }
  if (errno != 0)
    folder.error = std::strerror(errno);
  std::sort(
      folder.files.begin(), folder.files.end(),
      [](const WalkedFile &a, const WalkedFile &b) { return a.name < b.name; });
  std::sort(level.subfolders.begin(), level.subfolders.end());
  // Closing a folder without subfolders at once limits open descriptors to the depth of the walk
  // rather than the number of folders.
  if (level.subfolders.empty())
    closedir(listing);
  else
    Levels.push_back(std::move(level));
  return true;
}

// The top folder, opened by its name as given.
bool NextTopFolder(WalkedFolder &folder) {
  TopGiven = true;
  folder.path = Top;
  while (folder.path.size() > 1 && folder.path.ends_with('/'))
    folder.path.pop_back();
  int handle = OpenRetrying(Top.c_str(), O_RDONLY | O_DIRECTORY);
  if (handle < 0) {
    folder.error = std::strerror(errno);
    return true;
  }
  return ListFolder(handle, folder);
}

} // namespace

void StartWalk(const std::string &top, const std::vector<FileIdentity> &leftOut,
               const std::vector<std::string> &folderGlobs, bool ignoreCase) {
  // A walk given up halfway still holds its listings open.
  for (Level &level : Levels)
    closedir(level.listing);
  Levels.clear();
  Top = top;
  TopGiven = false;
  LeftOut = leftOut;
  FolderGlobs = folderGlobs;
  GlobsIgnoreCase = ignoreCase;
}

bool NextWalkedFolder(WalkedFolder &folder) {
  folder = WalkedFolder();
  // When the top itself is left out, nothing is on the stack and the loop below ends the walk at
  // once.
  if (!TopGiven && NextTopFolder(folder))
    return true;
  while (!Levels.empty()) {
    Level &level = Levels.back();
    if (level.next == level.subfolders.size()) {
      closedir(level.listing);
      Levels.pop_back();
      continue;
    }
    // The step forward comes before the open, so a subfolder that fails is not tried again.
    // ListFolder may push onto Levels and invalidate level, so what is needed from it is copied
    // out beforehand.
    std::string name = level.subfolders[level.next++];
    folder.path = Joined(level.path, name);
    folder.folder = Joined(level.folder, name);
    // O_NOFOLLOW makes the open fail if a link has replaced the folder since it was listed, so the
    // walk stays inside the tree.
    int handle = openat(dirfd(level.listing), name.c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) {
      folder.error = std::strerror(errno);
      return true;
    }
    if (ListFolder(handle, folder))
      return true;
    // Clears the path set for a folder that turned out to be left out before the next one is
    // tried.
    folder = WalkedFolder();
  }
  return false;
}

std::vector<TreeEntry> WalkTree(const std::string &top,
                                const std::vector<FileIdentity> &leftOut,
                                const std::vector<std::string> &folderGlobs,
                                bool ignoreCase) {
  std::vector<TreeEntry> entries;
  StartWalk(top, leftOut, folderGlobs, ignoreCase);
  for (WalkedFolder folder; NextWalkedFolder(folder);) {
    for (const WalkedFile &file : folder.files)
      entries.push_back({Joined(folder.path, file.name), folder.folder, "",
                         file.identity, file.link});
    // A folder whose listing broke off partway gives its files found so far and then this entry,
    // which carries the error and no known identity.
    if (!folder.error.empty())
      entries.push_back({folder.path, folder.folder, folder.error, {}});
  }
  return entries;
}
