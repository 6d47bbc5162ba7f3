#include "platform/file_system.h"

#include "platform/console.h"
#include "platform/failure.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int DISK_FULL_NO_ERRNO = ENOSPC;

bool IsStandardHandle(int handle) {
  return handle == STDIN_FILENO || handle == STDOUT_FILENO ||
         handle == STDERR_FILENO;
}

int OpenRetrying(const char *path, int flags, mode_t mode = 0) {
  int handle;
  do
    handle = open(path, flags | O_CLOEXEC, mode);
  while (handle < 0 && errno == EINTR);
  return handle;
}

// The errors of a file system or kernel that has no unnamed files.
bool LacksUnnamedFiles(int errnum) {
  return errnum == EOPNOTSUPP || errnum == EISDIR || errnum == EINVAL;
}

std::string DirectoryOf(const std::string &path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A fresh name in the directory, created with mode 0600.
int CreateFreshName(const std::string &directory, std::string &name) {
  name = directory + "/.verbascii-XXXXXX";
  int handle = mkostemp(name.data(), O_CLOEXEC);
  if (handle < 0)
    FailFileOperation(errno, "create", directory);
  return handle;
}

mode_t DefaultCreateMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The one output of this process that replaces a name when it is done.
struct Replacement {
  std::string place;     // the name replaced: a link's target, not the link
  std::string shownName; // the name as given, for reports
  std::string freshName; // a named stand-in where unnamed files are missing
  bool direct = false;   // a device or FIFO, written as it is
  bool existed = false;
  mode_t mode = 0;
} Pending;

// Links the unnamed file under name; false when the name is taken.
bool LinkUnnamedAs(int handle, const std::string &name) {
  std::string proc = "/proc/self/fd/" + std::to_string(handle);
  int linked =
      linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
  if (linked < 0 && errno == ENOENT) // no /proc: needs the capability
    linked = linkat(handle, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
  if (linked == 0)
    return true;
  if (errno != EEXIST)
    FailFileOperation(errno, "create", Pending.shownName);
  return false;
}

// Gives the unnamed file a fresh name of its own in the place's directory.
std::string LinkUnnamed(int handle) {
  std::string directory = DirectoryOf(Pending.place);
  for (unsigned attempt = 0;; ++attempt) {
    std::string name = directory + "/.verbascii-" + std::to_string(getpid()) +
                       "-" + std::to_string(attempt);
    if (LinkUnnamedAs(handle, name))
      return name;
  }
}

// Puts a named stand-in in place, with signals held off so that a Ctrl-C
// cannot leave it behind between its two steps.
void RenameIntoPlace(const std::string &from) {
  if (rename(from.c_str(), Pending.place.c_str()) < 0) {
    int errnum = errno;
    unlink(from.c_str());
    FailFileOperation(errnum, "create", Pending.shownName);
  }
}

} // namespace

int OpenReadHandle(const std::string &name) {
  if (name.empty())
    return STDIN_FILENO;
  int handle = OpenRetrying(name.c_str(), O_RDONLY);
  if (handle < 0)
    FailFileOperation(errno, "open", name);
  return handle;
}

int OpenWriteHandle(const std::string &name) {
  if (name.empty())
    return STDOUT_FILENO;
  int handle = OpenRetrying(name.c_str(), O_WRONLY | O_CREAT, 0666);
  if (handle < 0)
    FailFileOperation(errno, "create", name);
  return handle;
}

void TruncateHandle(int handle, const std::string &name) {
  struct stat status;
  if (IsStandardHandle(handle) || fstat(handle, &status) < 0 ||
      !S_ISREG(status.st_mode))
    return;
  if (ftruncate(handle, 0) < 0)
    FailFileOperation(errno, "create", name);
}

bool CreateNewWriteHandle(const std::string &name, int &handle) {
  handle = OpenRetrying(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                        0600);
  if (handle >= 0)
    return true;
  if (errno == EEXIST)
    return false;
  FailFileOperation(errno, "create", name);
}

int CreateUnnamedHandle(const std::string &directory) {
  int handle =
      OpenRetrying(directory.c_str(), O_TMPFILE | O_RDWR | O_EXCL, 0600);
  if (handle >= 0)
    return handle;
  if (!LacksUnnamedFiles(errno))
    FailFileOperation(errno, "create", directory);
  std::string name;
  handle = CreateFreshName(directory, name);
  if (unlink(name.c_str()) < 0)
    FailFileOperation(errno, "delete", name);
  return handle;
}

void RewindHandle(int handle, const std::string &name) {
  if (lseek(handle, 0, SEEK_SET) < 0)
    FailFileOperation(errno, "open", name);
}

int OpenReplacementHandle(const std::string &name) {
  Pending = Replacement();
  Pending.place = Pending.shownName = name;
  struct stat target, link;
  if (stat(name.c_str(), &target) == 0) {
    if (S_ISDIR(target.st_mode))
      FailFileOperation(EISDIR, "create", name);
    if (!S_ISREG(target.st_mode)) {
      Pending.direct = true;
      return OpenWriteHandle(name);
    }
    Pending.existed = true;
    Pending.mode = target.st_mode & 07777;
    char resolved[PATH_MAX];
    if (lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
        realpath(name.c_str(), resolved) != nullptr)
      Pending.place = resolved; // the link stays; its file is replaced
  }
  std::string directory = DirectoryOf(Pending.place);
  int handle = OpenRetrying(directory.c_str(), O_TMPFILE | O_WRONLY, 0666);
  if (handle >= 0)
    return handle;
  if (!LacksUnnamedFiles(errno))
    FailFileOperation(errno, "create", name);
  return CreateFreshName(directory, Pending.freshName);
}

void CommitReplacement(int handle, const std::string &name) {
  if (Pending.direct)
    return CloseHandle(handle, name);
  if (fsync(handle) < 0)
    FailFileOperation(errno, "write", name);
  mode_t mode = Pending.existed ? Pending.mode : DefaultCreateMode();
  if ((Pending.existed || !Pending.freshName.empty()) &&
      fchmod(handle, mode) < 0)
    FailFileOperation(errno, "create", name);
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  if (!Pending.freshName.empty())
    RenameIntoPlace(Pending.freshName);
  else if (Pending.existed || !LinkUnnamedAs(handle, Pending.place))
    RenameIntoPlace(LinkUnnamed(handle));
  Pending.freshName.clear();
  sigprocmask(SIG_SETMASK, &before, nullptr);
  CloseHandle(handle, name);
}

void RemoveUnfinishedReplacement() {
  if (!Pending.freshName.empty())
    unlink(Pending.freshName.c_str());
}

std::size_t ReadHandle(int handle, unsigned char *buffer, std::size_t size,
                       const std::string &name) {
  for (;;) {
    ssize_t got = read(handle, buffer, size);
    if (got >= 0)
      return static_cast<std::size_t>(got);
    if (errno != EINTR)
      FailFileOperation(errno, "read", name);
    ActOnConsoleBreak(); // a Ctrl-C interrupted a read that may never end
  }
}

void WriteHandle(int handle, const unsigned char *bytes, std::size_t size,
                 const std::string &name) {
  while (size > 0) {
    ssize_t put = write(handle, bytes, size);
    if (put < 0 && errno == EINTR) {
      ActOnConsoleBreak();
      continue;
    }
    if (put < 0)
      FailFileOperation(errno, "write", name);
    if (put == 0)
      FailFileOperation(DISK_FULL_NO_ERRNO, "write", name);
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
}

void CloseHandle(int handle, const std::string &name) {
  if (IsStandardHandle(handle))
    return;
  // Linux releases the descriptor even when close reports an error, so a
  // retry could close another file: EINTR is not retried.
  if (close(handle) < 0 && errno != EINTR)
    FailFileOperation(errno, "close", name);
}

void DeleteFileNamed(const std::string &name) {
  if (unlink(name.c_str()) < 0)
    FailFileOperation(errno, "delete", name);
}

bool IsReadableFile(const std::string &name) {
  int handle = OpenRetrying(name.c_str(), O_RDONLY | O_NONBLOCK);
  if (handle < 0)
    return false;
  struct stat status;
  bool isFile = fstat(handle, &status) == 0 && !S_ISDIR(status.st_mode);
  CloseHandle(handle, name);
  return isFile;
}

bool IsExistingFile(const std::string &name) {
  struct stat status;
  return stat(name.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool IsNameTaken(const std::string &name) {
  struct stat status;
  return lstat(name.c_str(), &status) == 0;
}

bool AreSameFile(const std::string &first, const std::string &second) {
  struct stat a, b;
  return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

bool SameRegularFile(const struct stat &a, const struct stat &b) {
  return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool AreSameRegularFile(int first, int second) {
  struct stat a, b;
  return fstat(first, &a) == 0 && fstat(second, &b) == 0 &&
         SameRegularFile(a, b);
}

bool NameReachesRegularFile(const std::string &name, int handle) {
  struct stat a, b;
  return stat(name.c_str(), &a) == 0 && fstat(handle, &b) == 0 &&
         SameRegularFile(a, b);
}

bool IsDirectory(const std::string &name) {
  struct stat status;
  return stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void CreateDirectories(const std::string &path) {
  for (std::size_t slash = path.find('/', 1);;
       slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0777) < 0 && errno != EEXIST)
      FailFileOperation(errno, "create", part);
    if (slash == std::string::npos)
      break;
  }
  if (!IsDirectory(path))
    FailFileOperation(ENOTDIR, "create", path);
}

FileFacts FactsOf(const std::string &name) {
  struct stat status;
  FileFacts facts;
  if (stat(name.c_str(), &status) != 0)
    return facts;
  facts.exists = true;
  if (S_ISREG(status.st_mode))
    facts.size = static_cast<unsigned long long>(status.st_size);
  facts.device = status.st_dev;
  facts.inode = status.st_ino;
  return facts;
}

std::string ReadWholeFile(const std::string &name) {
  bool standard = name == "-";
  int handle = standard ? STDIN_FILENO : OpenReadHandle(name);
  std::string content;
  unsigned char chunk[65536];
  while (std::size_t got = ReadHandle(handle, chunk, sizeof chunk, name))
    content.append(reinterpret_cast<char *>(chunk), got);
  CloseHandle(handle, name);
  return content;
}

std::string TemporaryDirectory() {
  const char *set = std::getenv("TMPDIR");
  return set != nullptr && *set != '\0' ? set : "/tmp";
}
