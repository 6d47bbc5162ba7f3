#include "platform/replacement.h"

#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/file_system_internal.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Replacement {
  int handle = -1;
  std::string place;     // the name replaced: a link's target, not the link
  std::string shownName; // the name as given, for reports
  std::string freshName; // a named stand-in where unnamed files are missing
  bool direct = false;   // a device or FIFO, written as it is
  bool existed = false;
  mode_t mode = 0;
};

Replacement Current;
std::vector<Replacement> Ready;
bool Grouping = false;

mode_t DefaultCreateMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Links the unnamed file under name; false when the name is taken.
bool LinkUnnamedAs(const Replacement &output, const std::string &name) {
  std::string proc = "/proc/self/fd/" + std::to_string(output.handle);
  int linked =
      linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
  if (linked < 0 && errno == ENOENT) // no /proc: needs the capability
    linked = linkat(output.handle, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
  if (linked == 0)
    return true;
  if (errno != EEXIST)
    FailFileOperation(errno, "create", output.shownName);
  return false;
}

// Gives the unnamed file a fresh name of its own in the place's directory.
std::string LinkUnnamed(const Replacement &output) {
  std::string directory = DirectoryOf(output.place);
  for (unsigned attempt = 0;; ++attempt) {
    std::string name = directory + "/.verbascii-" + std::to_string(getpid()) +
                       "-" + std::to_string(attempt);
    if (LinkUnnamedAs(output, name))
      return name;
  }
}

void RenameIntoPlace(const Replacement &output, const std::string &from) {
  if (rename(from.c_str(), output.place.c_str()) < 0) {
    int errnum = errno;
    unlink(from.c_str());
    FailFileOperation(errnum, "create", output.shownName);
  }
}

// Signals are held off while a stand-in has a name, so that a Ctrl-C
// cannot leave it behind between the two steps.
void Place(const Replacement &output) {
  mode_t mode = output.existed ? output.mode : DefaultCreateMode();
  if ((output.existed || !output.freshName.empty()) &&
      fchmod(output.handle, mode) < 0)
    FailFileOperation(errno, "create", output.shownName);
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  if (!output.freshName.empty())
    RenameIntoPlace(output, output.freshName);
  else if (output.existed || !LinkUnnamedAs(output, output.place))
    RenameIntoPlace(output, LinkUnnamed(output));
  sigprocmask(SIG_SETMASK, &before, nullptr);
  CloseHandle(output.handle, output.shownName);
}

// A regular file at the name is replaced, through a link to it if need be.
void NoteWhatIsReplaced(const std::string &name, const struct stat &target) {
  Current.existed = true;
  Current.mode = target.st_mode & 07777;
  struct stat link;
  char resolved[PATH_MAX];
  if (lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
      realpath(name.c_str(), resolved) != nullptr)
    Current.place = resolved; // the link stays; its file is replaced
}

} // namespace

int OpenReplacementHandle(const std::string &name) {
  Current = Replacement();
  Current.place = Current.shownName = name;
  struct stat target;
  if (stat(name.c_str(), &target) == 0) {
    if (S_ISDIR(target.st_mode))
      FailFileOperation(EISDIR, "create", name);
    if (!S_ISREG(target.st_mode)) {
      Current.direct = true;
      return Current.handle = OpenWriteHandle(name);
    }
    NoteWhatIsReplaced(name, target);
  }
  std::string directory = DirectoryOf(Current.place);
  Current.handle = OpenRetrying(directory.c_str(), O_TMPFILE | O_WRONLY, 0666);
  if (Current.handle >= 0)
    return Current.handle;
  if (!LacksUnnamedFiles(errno))
    FailFileOperation(errno, "create", name);
  return Current.handle = CreateFreshName(directory, Current.freshName);
}

// The output stays on record until it is in place, so that a failure on
// the way can remove its stand-in.
void CommitReplacement(int handle, const std::string &name) {
  if (Current.direct) {
    Current = Replacement();
    return CloseHandle(handle, name);
  }
  if (Grouping) {
    Ready.push_back(Current);
    Current = Replacement();
    return;
  }
  if (fsync(handle) < 0)
    FailFileOperation(errno, "write", name);
  Place(Current);
  Current = Replacement();
}

void GroupReplacements() { Grouping = true; }

std::size_t ReadyReplacements() { return Ready.size(); }

void SyncReadyReplacements() {
  std::set<dev_t> synced;
  for (const Replacement &output : Ready) {
    struct stat status;
    if (fstat(output.handle, &status) == 0 &&
        !synced.insert(status.st_dev).second)
      continue;
    if (syncfs(output.handle) < 0)
      FailFileOperation(errno, "write", output.shownName);
  }
}

void PlaceReadyReplacement() {
  Place(Ready.front()); // still listed, should it fail half-way
  Ready.erase(Ready.begin());
}

void RemoveUnfinishedReplacements() {
  if (!Current.freshName.empty())
    unlink(Current.freshName.c_str());
  for (const Replacement &output : Ready)
    if (!output.freshName.empty())
      unlink(output.freshName.c_str());
}
