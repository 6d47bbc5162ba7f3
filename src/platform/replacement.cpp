#include "platform/replacement.h"

#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/file_system_internal.h"
#include "platform/quoting.h"
#include "platform/write_behind.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <list>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A directory held open while outputs in it are unfinished.
struct DirectoryHandle {
  int fd = -1;
  explicit DirectoryHandle(int handle) : fd(handle) {}
  ~DirectoryHandle() { close(fd); }
  DirectoryHandle(const DirectoryHandle &) = delete;
  DirectoryHandle &operator=(const DirectoryHandle &) = delete;
};
using Directory = std::shared_ptr<DirectoryHandle>;

struct Replacement {
  int handle = -1;
  Directory directory;
  std::string base;      // the replaced file's name in directory
  std::string shownName; // the name as given, for reports
  std::string freshName; // a named stand-in where unnamed files are missing
  bool direct = false;   // written as it is: a device, a FIFO, a descriptor
  bool held = false;     // a descriptor the program was given: stays open
  bool existed = false;
  struct stat old {}; // the file replaced
  // A name of the program's own, looked at only when it is found taken as
  // the output is linked under it; the input it may not replace.
  bool lookLate = false;
  FileIdentity input;
};

Replacement Current;
// Placed from the front. A list, since a deque allocates as it is made,
// before main can say what a lack of memory means.
std::list<Replacement> Ready;
bool Grouping = false;
bool NamesKept = false; // the directories placed in, to be synced
std::string OwnRoot;

// The last directory opened, for the next output in it.
std::string CachedPath;
Directory Cached;
Directory OwnRootDirectory;

// Signals are held off while a stand-in has a name but is not yet listed
// or placed, so that a Ctrl-C cannot leave it behind.
class SignalsHeld {
public:
  SignalsHeld() { HoldSignals(); }
  ~SignalsHeld() { ReleaseSignals(); }
};

// A hidden name of this process's own for a stand-in beside the output.
std::string StandInName(unsigned attempt) {
  return ".verbascii-" + std::to_string(getpid()) + "-" +
         std::to_string(attempt);
}

// The umask is read once: nothing in the process changes it.
mode_t DefaultCreateMode() {
  static const mode_t mask = [] {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
  }();
  return 0666 & ~mask;
}

bool SameFile(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The part of path below the own root, or false when it is not below it.
bool BelowOwnRoot(const std::string &path, std::string &below) {
  if (OwnRoot.empty() || !path.starts_with(OwnRoot))
    return false;
  if (path.size() == OwnRoot.size()) {
    below.clear();
    return true;
  }
  if (path[OwnRoot.size()] != '/' && !OwnRoot.ends_with('/'))
    return false;
  below = path.substr(OwnRoot.size());
  while (below.starts_with('/'))
    below.erase(0, 1);
  return true;
}

// Opens each folder of below from the own root on, never through a link,
// making the ones that are missing.
Directory OpenOwnFolders(const std::string &below, const std::string &shown) {
  if (!OwnRootDirectory) {
    int root = OpenRetrying(OwnRoot.c_str(), O_PATH | O_DIRECTORY);
    if (root < 0)
      FailFileOperation(errno, "create", OwnRoot);
    OwnRootDirectory = std::make_shared<DirectoryHandle>(root);
  }
  Directory at = OwnRootDirectory;
  for (std::size_t start = 0; start < below.size();) {
    std::size_t end = below.find('/', start);
    std::string folder = below.substr(start, end - start);
    start = end == std::string::npos ? below.size() : end + 1;
    if (folder.empty())
      continue;
    int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = openat(at->fd, folder.c_str(), flags);
    if (next < 0 && errno == ENOENT &&
        (mkdirat(at->fd, folder.c_str(), 0777) == 0 || errno == EEXIST))
      next = openat(at->fd, folder.c_str(), flags);
    if (next < 0)
      FailFileOperation(errno, "create", shown);
    at = std::make_shared<DirectoryHandle>(next);
  }
  return at;
}

Directory DirectoryFor(const std::string &name) {
  std::string path = DirectoryOf(name), below;
  if (Cached && path == CachedPath)
    return Cached;
  if (BelowOwnRoot(path, below)) {
    Cached = OpenOwnFolders(below, name);
  } else {
    int handle = OpenRetrying(path.c_str(), O_PATH | O_DIRECTORY);
    if (handle < 0)
      FailFileOperation(errno, "create", name);
    Cached = std::make_shared<DirectoryHandle>(handle);
  }
  CachedPath = path;
  return Cached;
}
// The descriptor that a name such as /dev/stdout or /proc/self/fd/4
// stands for, when this process holds it; else -1.
int HeldDescriptorNamed(const std::string &name) {
  int number = -1;
  if (name == "/dev/stdin")
    number = 0;
  else if (name == "/dev/stdout")
    number = 1;
  else if (name == "/dev/stderr")
    number = 2;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!name.starts_with(prefix))
      continue;
    std::string_view digits = std::string_view(name).substr(prefix.size());
    if (!digits.empty() && digits.size() <= 6 &&
        digits.find_first_not_of("0123456789") == std::string_view::npos)
      number = std::stoi(std::string(digits));
  }
  return number >= 0 && fcntl(number, F_GETFD) >= 0 ? number : -1;
}

// Standard output or standard error when the file is theirs; else -1.
int StandardStreamOf(const struct stat &file) {
  for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat status;
    if (fstat(stream, &status) == 0 && SameFile(status, file))
      return stream;
  }
  return -1;
}

int WriteThrough(int handle) {
  Current.direct = Current.held = true;
  return Current.handle = handle;
}

// A device or FIFO, opened for writing where it is found.
int WriteInPlace(int noFollow) {
  int handle = openat(Current.directory->fd, Current.base.c_str(),
                      O_WRONLY | O_NOCTTY | O_CLOEXEC | noFollow);
  if (handle < 0)
    FailFileOperation(errno, "create", Current.shownName);
  Current.direct = true;
  return Current.handle = handle;
}

// The kernel follows the link, with its protections. A regular file at its
// end is found again in its own directory, by the kernel's record of its
// path, and must be the very file the link reached.
void FollowLink(struct stat &file) {
  int target =
      openat(Current.directory->fd, Current.base.c_str(), O_PATH | O_CLOEXEC);
  if (target < 0 && errno == ENOENT)
    FailWithMessage(QuotedName(Current.shownName),
                    "symbolic link to a missing file; not replaced");
  if (target < 0 || fstat(target, &file) < 0)
    FailFileOperation(errno, "create", Current.shownName);
  char path[PATH_MAX];
  std::string proc = "/proc/self/fd/" + std::to_string(target);
  ssize_t size = readlink(proc.c_str(), path, sizeof path - 1);
  close(target);
  if (!S_ISREG(file.st_mode))
    return; // written in place through the link
  std::string resolved(path, size > 0 ? static_cast<std::size_t>(size) : 0);
  int directory =
      resolved.starts_with('/')
          ? OpenRetrying(DirectoryOf(resolved).c_str(), O_PATH | O_DIRECTORY)
          : -1;
  Current.base = BaseOf(resolved);
  struct stat found;
  if (directory < 0 ||
      fstatat(directory, Current.base.c_str(), &found, AT_SYMLINK_NOFOLLOW) <
          0 ||
      !SameFile(found, file)) {
    if (directory >= 0)
      close(directory);
    FailWithMessage(QuotedName(Current.shownName),
                    "the file the link leads to cannot be found again");
  }
  Current.directory = std::make_shared<DirectoryHandle>(directory);
}

// An unnamed file in the output's directory as its stand-in; false where
// the file system has none.
bool OpenUnnamedStandIn() {
  int handle = openat(Current.directory->fd, ".",
                      O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (handle >= 0) {
    Current.handle = handle;
    return true;
  }
  if (!LacksUnnamedFiles(errno))
    FailFileOperation(errno, "create", Current.shownName);
  return false;
}

// A stand-in for the output in its directory: an unnamed file, or, where
// the file system has none, a fresh hidden name, listed for the failure
// path.
int CreateStandIn() {
  if (OpenUnnamedStandIn())
    return Current.handle;
  int directory = Current.directory->fd;
  int handle;
  SignalsHeld held;
  for (unsigned attempt = 0;; ++attempt) {
    std::string name = StandInName(attempt);
    handle = openat(directory, name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle >= 0) {
      ListUnfinishedFile(directory, Current.freshName = name);
      return Current.handle = handle;
    }
    if (errno != EEXIST)
      FailFileOperation(errno, "create", Current.shownName);
  }
}

// A file is linked by its descriptor where the kernel lets the process do
// so (older kernels ask for a capability), else by its name in /proc, whose
// entries then cost the end of the process their clean-up.
bool LinkedByDescriptor = true;

// Links the unnamed file under name; false when the name is taken.
bool LinkUnnamedAs(const Replacement &output, const std::string &name) {
  int directory = output.directory->fd;
  int linked = -1;
  if (LinkedByDescriptor) {
    linked = linkat(output.handle, "", directory, name.c_str(), AT_EMPTY_PATH);
    LinkedByDescriptor = linked == 0 || errno != ENOENT;
  }
  if (!LinkedByDescriptor) {
    std::string proc = "/proc/self/fd/" + std::to_string(output.handle);
    linked = linkat(AT_FDCWD, proc.c_str(), directory, name.c_str(),
                    AT_SYMLINK_FOLLOW);
  }
  if (linked == 0)
    return true;
  if (errno != EEXIST)
    FailFileOperation(errno, "create", output.shownName);
  return false;
}

// Gives the unnamed file a fresh name of its own beside the place.
std::string LinkUnnamed(const Replacement &output) {
  for (unsigned attempt = 0;; ++attempt)
    if (std::string name = StandInName(attempt); LinkUnnamedAs(output, name))
      return name;
}

void RenameIntoPlace(const Replacement &output, const std::string &from) {
  int directory = output.directory->fd;
  int renamed =
      renameat(directory, from.c_str(), directory, output.base.c_str());
  int errnum = errno;
  if (renamed < 0)
    unlinkat(directory, from.c_str(), 0);
  UnlistUnfinishedFile(directory, from);
  if (renamed < 0)
    FailFileOperation(errnum, "create", output.shownName);
}

// As chown(2) would: set-id bits survive only when owner and group do.
void KeepOwnerAndMode(const Replacement &output) {
  mode_t mode = DefaultCreateMode();
  if (output.existed) {
    const struct stat &old = output.old;
    // Where the owner cannot be kept, the group may still be; what was
    // kept is read back below, so a refusal here is no failure.
    if (fchown(output.handle, old.st_uid, old.st_gid) < 0 &&
        fchown(output.handle, static_cast<uid_t>(-1), old.st_gid) < 0) {
    }
    struct stat now;
    bool kept = fstat(output.handle, &now) == 0 && now.st_uid == old.st_uid &&
                now.st_gid == old.st_gid;
    mode = old.st_mode & 07777;
    if (!kept)
      mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  } else if (output.freshName.empty()) {
    return; // made with the default mode
  }
  if (fchmod(output.handle, mode) < 0)
    FailFileOperation(errno, "create", output.shownName);
}

void Place(const Replacement &output) {
  KeepOwnerAndMode(output);
  {
    SignalsHeld held;
    if (!output.freshName.empty())
      RenameIntoPlace(output, output.freshName);
    else if (output.existed || !LinkUnnamedAs(output, output.base))
      RenameIntoPlace(output, LinkUnnamed(output));
  }
  CloseHandle(output.handle, output.shownName);
}

// Why what stands under an own name keeps the output out, or "" when it
// is a regular file that the output may replace.
std::string ProblemWith(const struct stat &file, const FileIdentity &input) {
  if (S_ISLNK(file.st_mode))
    return "is a symbolic link; not replaced";
  if (!S_ISREG(file.st_mode))
    return "is not a regular file; not replaced";
  if (input.Is({file.st_dev, file.st_ino, true}))
    return "would replace an input";
  return "";
}

// An own name is linked to at once; only when it is taken is what stands
// there looked at, and a regular file replaced as Place replaces it. The
// problem that keeps the output out, with nothing of it left, or "".
std::string PlaceLookingLate(Replacement &output) {
  int directory = output.directory->fd;
  for (;;) {
    if (SignalsHeld held; LinkUnnamedAs(output, output.base))
      break;
    struct stat file;
    if (fstatat(directory, output.base.c_str(), &file, AT_SYMLINK_NOFOLLOW) <
        0) {
      if (errno == ENOENT)
        continue; // gone meanwhile: the name is free again
      FailFileOperation(errno, "create", output.shownName);
    }
    if (std::string problem = ProblemWith(file, output.input);
        !problem.empty()) {
      close(output.handle);
      return problem;
    }
    output.existed = true;
    output.old = file;
    Place(output);
    return "";
  }
  CloseHandle(output.handle, output.shownName);
  return "";
}

} // namespace

namespace {

int SignalHolds = 0;
sigset_t BeforeHolds;

} // namespace

void HoldSignals() {
  if (SignalHolds++ > 0)
    return;
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &BeforeHolds);
}

void ReleaseSignals() {
  if (--SignalHolds == 0)
    sigprocmask(SIG_SETMASK, &BeforeHolds, nullptr);
}

void KeepOutputsUnder(const std::string &root) {
  OwnRoot = root;
  while (OwnRoot.size() > 1 && OwnRoot.ends_with('/'))
    OwnRoot.pop_back();
}

int OpenReplacementHandle(const std::string &name) {
  Current = Replacement();
  Current.shownName = name;
  if (int held = HeldDescriptorNamed(name); held >= 0)
    return WriteThrough(held);
  Current.directory = DirectoryFor(name);
  Current.base = BaseOf(name);
  if (Current.base.empty())
    FailFileOperation(EISDIR, "create", name);
  std::string below;
  bool own = BelowOwnRoot(DirectoryOf(name), below);
  if (own && OpenUnnamedStandIn()) {
    Current.lookLate = true;
    return Current.handle;
  }
  struct stat file;
  if (fstatat(Current.directory->fd, Current.base.c_str(), &file,
              AT_SYMLINK_NOFOLLOW) < 0) {
    if (errno != ENOENT)
      FailFileOperation(errno, "create", name);
    return CreateStandIn();
  }
  if (S_ISLNK(file.st_mode) && own)
    FailWithMessage(QuotedName(name), "is a symbolic link; not replaced");
  if (S_ISLNK(file.st_mode))
    FollowLink(file);
  if (S_ISDIR(file.st_mode))
    FailFileOperation(EISDIR, "create", name);
  if (int stream = StandardStreamOf(file); stream >= 0)
    return WriteThrough(stream);
  // In the output directory only verbascii's own files stand under its
  // names: a FIFO there would block, a device would take the text.
  if (!S_ISREG(file.st_mode) && own)
    FailWithMessage(QuotedName(name), "is not a regular file; not replaced");
  if (!S_ISREG(file.st_mode))
    return WriteInPlace(0);
  Current.existed = true;
  Current.old = file;
  return CreateStandIn();
}

bool ReplacementReplaces(int handle, const FileIdentity &identity) {
  if (Current.lookLate) {
    Current.input = identity.known ? identity : IdentityOfHandle(handle);
    return false; // looked at as the output takes its name
  }
  struct stat input;
  return Current.existed && fstat(handle, &input) == 0 &&
         S_ISREG(input.st_mode) && SameFile(input, Current.old);
}

bool ReplacementWritesInPlace() { return Current.direct; }

bool OutputIsPutInPlace(const std::string &name) {
  if (HeldDescriptorNamed(name) >= 0)
    return false;
  struct stat file;
  if (stat(name.c_str(), &file) < 0)
    return errno == ENOENT;
  return S_ISREG(file.st_mode) && StandardStreamOf(file) < 0;
}

void AbandonReplacement() {
  WaitForWrites();
  if (!Current.held)
    close(Current.handle);
  if (!Current.freshName.empty()) {
    unlinkat(Current.directory->fd, Current.freshName.c_str(), 0);
    UnlistUnfinishedFile(Current.directory->fd, Current.freshName);
  }
  Current = Replacement();
}

// The output stays on record until it is in place, so that a failure on
// the way can remove its stand-in.
void CommitReplacement(int handle, const std::string &name) {
  WaitForWrites();
  if (Current.direct) {
    if (!Current.held)
      CloseHandle(handle, name);
    Current = Replacement();
    return;
  }
  if (Grouping) {
    Ready.push_back(Current);
    Current = Replacement();
    return;
  }
  if (fsync(handle) < 0)
    FailFileOperation(errno, "write", name);
  if (!Current.lookLate) {
    Place(Current);
  } else if (std::string problem = PlaceLookingLate(Current);
             !problem.empty()) {
    Current = Replacement();
    FailWithMessage(QuotedName(name), problem);
  }
  Current = Replacement();
}

void KeepReplacementTimes(const FileTimes &times) {
  if (!Current.direct && !Current.held)
    SetTimesOfHandle(Current.handle, times, Current.shownName);
}

void GroupReplacements(bool names) {
  Grouping = true;
  NamesKept = names;
}

std::size_t ReadyReplacements() { return Ready.size(); }

namespace {

// The directories of the outputs placed since the names were last synced,
// each with an output's name for reports.
std::vector<std::pair<Directory, std::string>> Placed;

// One sync of each file system commits the names of all its directories
// at once, where a sync of each directory would commit its journal as
// often. The held handles only name their directories (O_PATH): one is
// opened again to be synced. Those of the file systems synced are passed
// over.
void SyncNamesBeyond(std::set<dev_t> &synced) {
  std::set<const DirectoryHandle *> seen;
  for (const auto &[directory, shownName] : Placed) {
    struct stat status;
    if (!seen.insert(directory.get()).second)
      continue;
    if (fstat(directory->fd, &status) < 0)
      FailFileOperation(errno, "write", shownName);
    if (!synced.insert(status.st_dev).second)
      continue;
    if (!SyncFileSystemOfFolder(directory->fd, ".", shownName))
      FailFileOperation(errno, "write", shownName);
  }
  Placed.clear();
}

} // namespace

// Outputs side by side share a directory, and so a file system.
void SyncReadyReplacements() {
  WaitForWrites();
  std::set<dev_t> synced;
  const DirectoryHandle *last = nullptr;
  for (const Replacement &output : Ready) {
    if (output.directory.get() == last)
      continue;
    last = output.directory.get();
    struct stat status;
    if (fstat(output.handle, &status) == 0 &&
        !synced.insert(status.st_dev).second)
      continue;
    if (syncfs(output.handle) < 0)
      FailFileOperation(errno, "write", output.shownName);
  }
  SyncNamesBeyond(synced);
}

std::string PlaceReadyReplacement() {
  Replacement &output = Ready.front();
  std::string problem; // still listed, should it fail half-way
  if (output.lookLate)
    problem = PlaceLookingLate(output);
  else
    Place(output);
  if (NamesKept && problem.empty() &&
      (Placed.empty() || Placed.back().first != output.directory))
    Placed.emplace_back(output.directory, output.shownName);
  Ready.pop_front();
  return problem;
}

void SyncPlacedNames() {
  std::set<dev_t> none;
  SyncNamesBeyond(none);
}
