/*
 * Opens, creates, probes, compares, syncs and closes files through POSIX calls, and ends the run
 * on a failed call unless the function answers for it. The openers hand a plain descriptor to the
 * caller, who passes it on to the other handle functions and at last to CloseHandle. Writes may
 * still be pending behind the caller's back, so opening for reading, truncating, rewinding,
 * closing and taking or setting a handle's facts call WaitForWrites first. Two files are one when
 * device and inode agree. Questions about paths that may not exist yet are settled by climbing to
 * the nearest existing parent.
 */
#include "platform/file_system.h"

#include "platform/console.h"
#include "platform/failure.h"
#include "platform/file_system_internal.h"
#include "platform/write_behind.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// These three belong to the process, not to a caller: TruncateHandle and CloseHandle leave them
// alone, and IsRegularFileHandle denies them even when they are redirected to a regular file.
bool IsStandardHandle(int handle) {
  return handle == STDIN_FILENO || handle == STDOUT_FILENO ||
         handle == STDERR_FILENO;
}

} // namespace

int OpenRetrying(const char *path, int flags, mode_t mode) {
  int handle;
  do
    handle = open(path, flags | O_CLOEXEC, mode);
  while (handle < 0 && errno == EINTR);
  return handle;
}

// EISDIR belongs here because a kernel that does not know O_TMPFILE sees only an attempt to open a
// directory for writing.
bool LacksUnnamedFiles(int errnum) {
  return errnum == EOPNOTSUPP || errnum == EISDIR || errnum == EINVAL;
}

// The result is a view into path or a literal, so it must not outlive path. "a/b" gives "a", "/b"
// gives "/", since cutting at slash 0 would leave nothing, and "b" gives ".".
std::string_view DirectoryPartOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == path.npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string DirectoryOf(const std::string &path) {
  return std::string(DirectoryPartOf(path));
}

std::string BaseOf(const std::string &path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SyncFileSystemOfFolder(int at, const char *folder,
                            const std::string &shownName) {
  int readable = openat(at, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that may be written and searched but not read cannot be opened for syncfs, so the
  // wider sync takes its place. It reports no error, hence the plain true.
  if (readable < 0 && errno == EACCES) {
    sync();
    return true;
  }
  if (readable < 0)
    return false;
  if (syncfs(readable) < 0)
    FailFileOperation(errno, "write", shownName);
  close(readable);
  return true;
}

int CreateFreshName(const std::string &directory, std::string &name) {
  // mkostemp overwrites the six X in place, so name holds the real path afterwards. The caller
  // owns both the open handle and that name.
  name = directory + "/.verbascii-XXXXXX";
  int handle = mkostemp(name.data(), O_CLOEXEC);
  if (handle < 0)
    FailFileOperation(errno, "create", directory);
  return handle;
}

int OpenReadHandle(const std::string &name) {
  // The file to be read may be one this process has just written, with bytes still pending.
  WaitForWrites();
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
  // Without O_TRUNC the old content stays: 10 bytes written over a file of 30 would leave 20 old
  // ones at the end. A caller that replaces the content must call TruncateHandle before writing.
  int handle = OpenRetrying(name.c_str(), O_WRONLY | O_CREAT, 0666);
  if (handle < 0)
    FailFileOperation(errno, "create", name);
  return handle;
}

void TruncateHandle(int handle, const std::string &name) {
  // Pending bytes would otherwise arrive after the cut, and the size tested below would be out of
  // date.
  WaitForWrites();
  struct stat status;
  if (IsStandardHandle(handle) || fstat(handle, &status) < 0 ||
      !S_ISREG(status.st_mode) || status.st_size == 0)
    return; // ext4 would flush a truncated file at its close
  if (ftruncate(handle, 0) < 0)
    FailFileOperation(errno, "create", name);
}

bool CreateNewWriteHandle(const std::string &name, int &handle) {
  // O_EXCL makes the test for the name and the creation one step, so no other process can take the
  // name in between.
  handle = OpenRetrying(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                        0600);
  if (handle >= 0)
    return true;
  if (errno == EEXIST)
    return false;
  // This call does not return, so handle is set to an open descriptor whenever the function
  // answers true.
  FailFileOperation(errno, "create", name);
}

int CreateUnnamedHandle(const std::string &directory) {
  // With O_TMPFILE, O_EXCL also forbids giving the file a name later through linkat.
  int handle =
      OpenRetrying(directory.c_str(), O_TMPFILE | O_RDWR | O_EXCL, 0600);
  if (handle >= 0)
    return handle;
  if (!LacksUnnamedFiles(errno))
    FailFileOperation(errno, "create", directory);
  std::string name;
  handle = CreateFreshName(directory, name);
  // An open file outlives its name, so the handle stays usable after this unlink.
  if (unlink(name.c_str()) < 0)
    FailFileOperation(errno, "delete", name);
  return handle;
}

void RewindHandle(int handle, const std::string &name) {
  WaitForWrites();
  if (lseek(handle, 0, SEEK_SET) < 0)
    FailFileOperation(errno, "open", name);
}

bool IsRegularFileHandle(int handle) {
  struct stat status;
  return !IsStandardHandle(handle) && fstat(handle, &status) == 0 &&
         S_ISREG(status.st_mode);
}

bool IsOwnRegularStandardOutput(int handle) {
  struct stat output, errors;
  // With "> out 2>&1" both streams reach one inode and the answer is false, because messages and
  // output must then keep their order in the file. A closed standard error cannot mix in, so a
  // failed fstat on it counts as true.
  if (handle != STDOUT_FILENO || fstat(handle, &output) != 0 ||
      !S_ISREG(output.st_mode))
    return false;
  return fstat(STDERR_FILENO, &errors) != 0 || errors.st_dev != output.st_dev ||
         errors.st_ino != output.st_ino;
}

void CloseHandle(int handle, const std::string &name) {
  // A pending write must not meet a closed descriptor, or one whose number has since been given to
  // another file.
  WaitForWrites();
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

void SyncFileSystemsOf(const std::vector<std::string_view> &names) {
  std::set<dev_t> synced;
  // Two filters keep syncs few: seen drops a repeated folder before any stat, synced drops another
  // folder on a device already done. For "out/a", "out/b" and "tmp/c" on one device, "out/b" stops
  // at the first filter, "tmp/c" at the second, and one sync runs. The views in seen point into
  // names, which outlives them.
  std::set<std::string_view> seen;
  for (std::string_view name : names) {
    std::string_view folder = DirectoryPartOf(name);
    if (!seen.insert(folder).second)
      continue;
    std::string directory(folder);
    struct stat status;
    if (stat(directory.c_str(), &status) < 0 ||
        synced.count(status.st_dev) != 0)
      continue;
    // The device is recorded only after a successful sync, so if this folder cannot be opened, a
    // later folder on the same device still gets its turn.
    if (SyncFileSystemOfFolder(AT_FDCWD, directory.c_str(), std::string(name)))
      synced.insert(status.st_dev);
  }
}

bool IsReadableFile(const std::string &name) {
  // O_NONBLOCK keeps the probe from hanging on a FIFO that has no writer.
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

// Testing the type of one side is enough, since the same device and inode mean the same file.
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

namespace {

// Gives the absolute path without links, or "" on failure; the two cannot be confused, as a
// resolved path has at least its "/". realpath allocates the result, so it is freed here, and
// freeing null does nothing.
std::string Resolved(const std::string &path) {
  char *resolved = realpath(path.c_str(), nullptr);
  std::string found = resolved != nullptr ? resolved : "";
  std::free(resolved);
  return found;
}

} // namespace

bool IsInsideFolder(const std::string &path, const std::string &folder) {
  std::string inner = Resolved(path), outer = Resolved(folder);
  if (inner.empty() || outer.empty())
    return false;
  // The added slash keeps "/a/bc" from counting as inside "/a/b". The root already ends in one,
  // and "//" would match nothing.
  return inner == outer ||
         inner.starts_with(outer.ends_with('/') ? outer : outer + "/");
}

std::size_t ReadFileEnd(int handle, unsigned long long size,
                        std::span<unsigned char> into,
                        const std::string &name) {
  std::size_t count = size < into.size() ? size : into.size();
  for (std::size_t done = 0; done < count;) {
    // The offset is counted from the size given, not from the current end. With size 100 and room
    // for 30, reading starts at 70; after a short read of 10 it goes on at 80. pread leaves the
    // position alone, so sequential reading is not disturbed.
    ssize_t got = pread(handle, into.data() + done, count - done,
                        static_cast<off_t>(size - count + done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      FailFileOperation(errno, "read", name);
    if (got == 0)
      return done; // the file became shorter
    done += static_cast<std::size_t>(got);
  }
  return count;
}

std::string LinkTarget(const std::string &path) {
  std::string target(PATH_MAX, '\0');
  ssize_t size = readlink(path.c_str(), target.data(), target.size());
  // readlink writes no terminating zero and tells only the length, so the string is cut to it; -1
  // for a failure gives the empty string.
  target.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  return target;
}

std::string ResolvedName(const std::string &name) {
  std::string existing = name.empty() ? "." : name;
  std::vector<std::string> missing; // the last part first
  std::string found;
  // Each round moves the last part of the path onto missing until the rest resolves. Reaching "."
  // or "/" without success ends the search, as there is no parent left to try.
  while ((found = Resolved(existing)).empty()) {
    while (existing.size() > 1 && existing.ends_with('/'))
      existing.pop_back();
    if (existing == "." || existing == "/")
      return "";
    missing.push_back(BaseOf(existing));
    existing = DirectoryOf(existing);
  }
  for (auto part = missing.rbegin(); part != missing.rend(); ++part) {
    if (part->empty() || *part == ".")
      continue;
    // For "a/new/../b" with only "a" there, found grows to ".../a/new", drops back to ".../a" and
    // ends as ".../a/b". The minimum of 1 keeps the root's slash when ".." follows a part directly
    // below it.
    if (*part == "..")
      found.erase(std::max<std::size_t>(found.rfind('/'), 1));
    else
      found += (found.ends_with('/') ? "" : "/") + *part;
  }
  return found;
}

int FolderWriteError(const std::string &folder, std::string &missing) {
  std::string existing = folder;
  missing.clear();
  struct stat status;
  for (;;) {
    while (existing.size() > 1 && existing.ends_with('/'))
      existing.pop_back();
    if (stat(existing.c_str(), &status) == 0)
      break;
    // Only ENOENT justifies climbing to the parent; with another error, such as a file standing
    // where a folder is needed, making the folder would fail too.
    if (errno != ENOENT || existing == ".")
      return errno;
    // Overwritten on the way up, so the topmost absent part remains: for "a/b/c" with only "a"
    // there, it ends as "a/b", the first folder that would have to be made.
    missing = existing;
    existing = DirectoryOf(existing);
  }
  if (!S_ISDIR(status.st_mode))
    return ENOTDIR;
  // Adding an entry to a folder takes both write and search permission.
  if (faccessat(AT_FDCWD, existing.c_str(), W_OK | X_OK, AT_EACCESS) < 0)
    return errno;
  return 0;
}

void CheckDirectoriesCanBeMade(const std::string &path) {
  std::string missing;
  if (int errnum = FolderWriteError(path, missing); errnum != 0)
    FailFileOperation(errnum, "create", missing.empty() ? path : missing);
}

void CreateDirectories(const std::string &path) {
  // The search starts at 1 to pass over a leading slash. "/a/b" makes "/a", then, with no slash
  // left, substr up to npos takes the whole "/a/b".
  for (std::size_t slash = path.find('/', 1);;
       slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    // EEXIST is accepted because parents usually exist and another process may make one at the
    // same moment. It is also the answer for a plain file in the way, which is why the whole path
    // is checked after the loop.
    if (mkdir(part.c_str(), 0777) < 0 && errno != EEXIST)
      FailFileOperation(errno, "create", part);
    if (slash == std::string::npos)
      break;
  }
  if (!IsDirectory(path))
    FailFileOperation(ENOTDIR, "create", path);
}

namespace {

FileIdentity IdentityOf(const struct stat &status) {
  return {status.st_dev, status.st_ino, true};
}

} // namespace

FileFacts FactsOf(const std::string &name, bool followLinks) {
  struct stat status;
  FileFacts facts;
  if ((followLinks ? stat(name.c_str(), &status)
                   : lstat(name.c_str(), &status)) != 0)
    return facts;
  facts.exists = true;
  facts.regular = S_ISREG(status.st_mode);
  facts.link = S_ISLNK(status.st_mode);
  // The size of anything else stays 0 here, whereas FactsOfHandle answers UNKNOWN_SIZE for it.
  if (facts.regular)
    facts.size = static_cast<unsigned long long>(status.st_size);
  facts.identity = IdentityOf(status);
  return facts;
}

FileIdentity IdentityOfHandle(int handle) {
  struct stat status;
  return fstat(handle, &status) == 0 ? IdentityOf(status) : FileIdentity();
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

std::size_t OpenFileLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return static_cast<std::size_t>(-1);
  return static_cast<std::size_t>(limit.rlim_cur);
}

void KeepStandardStreamsTaken() {
  // open takes the lowest free number, so going upwards from 0 puts each replacement on the very
  // stream found closed. This has to run before the program opens files of its own.
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (fcntl(stream, F_GETFD) < 0 && errno == EBADF)
      open("/dev/null", stream == STDIN_FILENO ? O_WRONLY : O_RDONLY);
}

std::string TemporaryDirectory() {
  const char *set = std::getenv("TMPDIR");
  return set != nullptr && *set != '\0' ? set : "/tmp";
}

bool MatchesAnyGlob(const std::vector<std::string> &globs,
                    const std::string &name, bool ignoreCase) {
  for (const std::string &glob : globs)
    if (fnmatch(glob.c_str(), name.c_str(), ignoreCase ? FNM_CASEFOLD : 0) == 0)
      return true;
  return false;
}

namespace {

// Access comes first and modification second, the order in which futimens takes them in
// SetTimesOfHandle.
FileTimes TimesOf(const struct stat &status) {
  FileTimes times;
  times.seconds[0] = status.st_atim.tv_sec;
  times.nanoseconds[0] = status.st_atim.tv_nsec;
  times.seconds[1] = status.st_mtim.tv_sec;
  times.nanoseconds[1] = status.st_mtim.tv_nsec;
  return times;
}

} // namespace

HandleFacts FactsOfHandle(int handle, const std::string &name) {
  WaitForWrites();
  struct stat status;
  if (fstat(handle, &status) < 0)
    FailFileOperation(errno, "open", name);
  HandleFacts facts;
  facts.facts.exists = true;
  facts.facts.regular = S_ISREG(status.st_mode);
  facts.facts.size = facts.facts.regular
                         ? static_cast<unsigned long long>(status.st_size)
                         : UNKNOWN_SIZE;
  facts.facts.identity = IdentityOf(status);
  facts.times = TimesOf(status);
  return facts;
}

void SetTimesOfHandle(int handle, const FileTimes &times,
                      const std::string &name) {
  // A write arriving after futimens would set the modification time anew, so pending ones must be
  // finished first.
  WaitForWrites();
  struct stat status;
  if (fstat(handle, &status) < 0 || !S_ISREG(status.st_mode))
    return;
  struct timespec set[2];
  for (int i = 0; i < 2; ++i) {
    set[i].tv_sec = static_cast<time_t>(times.seconds[i]);
    set[i].tv_nsec = static_cast<long>(times.nanoseconds[i]);
  }
  if (futimens(handle, set) < 0)
    FailFileOperation(errno, "write", name);
}
