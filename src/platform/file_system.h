// Files by name, as raw handles. Every function here either succeeds or
// ends the run with the failure of the failed call (see failure.h), except
// where its comment says it answers instead.
#pragma once

#include "platform/handle_io.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The descriptors of standard input and standard output.
inline constexpr int STANDARD_INPUT = 0;
inline constexpr int STANDARD_OUTPUT = 1;

// Opens an existing file for reading. The empty name stands for standard
// input.
int OpenReadHandle(const std::string &name);

// Opens the file for writing, creating it (mode 0666 less the umask) but
// never truncating it, so that it can be compared with the input first.
// The empty name stands for standard output.
int OpenWriteHandle(const std::string &name);

// Empties a regular file opened by OpenWriteHandle; other files (devices,
// FIFOs, standard output) are left as they are, as O_TRUNC would.
void TruncateHandle(int handle, const std::string &name);

// Creates a file that must not exist yet, mode 0600, never following a
// link. Answers false, creating nothing, when the name is already taken in
// any form; any other failure ends the run.
bool CreateNewWriteHandle(const std::string &name, int &handle);

// Creates a file without a name in the directory, readable and writable by
// this process only; it vanishes when closed or when the process ends. On a
// file system without unnamed files, a fresh name is created and unlinked
// at once.
int CreateUnnamedHandle(const std::string &directory);

// Moves the handle back to the file's first byte.
void RewindHandle(int handle, const std::string &name);

// True for a regular file other than the standard streams: one whose
// writes may be made behind (platform/write_behind.h).
bool IsRegularFileHandle(int handle);

// True for standard output when it is a regular file that standard error
// is not: its writes may be made behind, and no message can pass them.
bool IsOwnRegularStandardOutput(int handle);

// Closes the handle; standard input and output are left open.
void CloseHandle(int handle, const std::string &name);

// The access and modification times of a file, to the nanosecond.
struct FileTimes {
  long long seconds[2] = {}, nanoseconds[2] = {}; // access, modification
};

// Gives the open file the times, when it is a regular file; a device or a
// FIFO keeps its own. A failure ends the run.
void SetTimesOfHandle(int handle, const FileTimes &times,
                      const std::string &name);

// Deletes the named file.
void DeleteFileNamed(const std::string &name);

// The directory part of a path: "." for a bare name.
std::string_view DirectoryPartOf(std::string_view path);

// Writes what the file systems of the files named hold to disk, names
// included: one sync of each, through the first folder of it named, or,
// where that may only be written and searched, a sync of all. A folder
// no longer there is passed over.
void SyncFileSystemsOf(const std::vector<std::string_view> &names);

// True when the name opens for reading without blocking and is not a
// directory; the probe handle is closed again (a failed close ends the run).
bool IsReadableFile(const std::string &name);

// True when something other than a directory exists under the name,
// readable or not.
bool IsExistingFile(const std::string &name);

// True when anything at all stands under the name: a file, a directory, a
// link (even a dangling one).
bool IsNameTaken(const std::string &name);

// True when both names reach one existing file (same device and inode).
bool AreSameFile(const std::string &first, const std::string &second);

// True when both open handles are one regular file (same device and
// inode): writing one would destroy the other. A terminal or pipe on both
// sides is no clash.
bool AreSameRegularFile(int first, int second);

// True when the name reaches the regular file open as handle.
bool NameReachesRegularFile(const std::string &name, int handle);

// Reads the last bytes of the regular file of the size into into, as many
// as it holds or the file has, without moving the file's position; answers
// how many. A failed read ends the run.
std::size_t ReadFileEnd(int handle, unsigned long long size,
                        std::span<unsigned char> into, const std::string &name);

// Where the symbolic link leads, as readlink gives it; "" when it cannot
// be read (it has gone, or is no link now).
std::string LinkTarget(const std::string &path);

// The directory part of a path, as a string (see DirectoryPartOf), and the
// part after its last slash.
std::string DirectoryOf(const std::string &path);
std::string BaseOf(const std::string &path);

// True when the name is an existing directory.
bool IsDirectory(const std::string &name);

// True when the path, its links resolved, is the folder or lies below it;
// false when either does not exist.
bool IsInsideFolder(const std::string &path, const std::string &folder);

// The name as the kernel would resolve it once its missing folders were
// made: its nearest existing folder by realpath, the rest as written (. and
// empty parts left out, .. taking the part before it). Empty when not even
// the current directory resolves.
std::string ResolvedName(const std::string &name);

// Whether this process, as its effective user, could make the folder with
// its missing parents and write in it: 0, or the errno that making or
// writing would fail with (EACCES, EROFS, ENOTDIR), found on the nearest
// folder there is (faccessat, AT_EACCESS). missing is the first part of
// the folder that is not there, or "" when it is.
int FolderWriteError(const std::string &folder, std::string &missing);

// Ends the run as CreateDirectories would fail, where it would.
void CheckDirectoriesCanBeMade(const std::string &path);

// Creates the directory and its missing parents (mode 0777 less the umask).
void CreateDirectories(const std::string &path);

// Which file a name or handle reaches: two are one file when these agree.
struct FileIdentity {
  unsigned long long device = 0, inode = 0;
  bool known = false; // false: no file was there to tell
  bool operator==(const FileIdentity &other) const = default;
  bool Is(const FileIdentity &other) const { return known && *this == other; }
};

// What stat tells of a name, as far as a batch needs it: of the file a
// link leads to, or, without following, of the link itself.
struct FileFacts {
  bool exists = false;
  bool regular = false;
  bool link = false;
  unsigned long long size = 0; // regular files only
  FileIdentity identity;
};
FileFacts FactsOf(const std::string &name, bool followLinks = true);

// The identity of the file open as handle; not known when it is closed.
FileIdentity IdentityOfHandle(int handle);

// The size of a file that cannot be told (a pipe, a terminal).
inline constexpr unsigned long long UNKNOWN_SIZE = ~0ull;

// What one fstat tells of an open file: its facts (its size UNKNOWN_SIZE
// when it is no regular file) and its times. A failure ends the run.
struct HandleFacts {
  FileFacts facts;
  FileTimes times;
};
HandleFacts FactsOfHandle(int handle, const std::string &name);

// True when the name matches one of the shell globs, as fnmatch(3) matches
// them: with ignoreCase, as FNM_CASEFOLD does, without regard to case.
bool MatchesAnyGlob(const std::vector<std::string> &globs,
                    const std::string &name, bool ignoreCase = false);

// The whole content of the named file; "-" is standard input.
std::string ReadWholeFile(const std::string &name);

// How many files this process may hold open at once (RLIMIT_NOFILE).
std::size_t OpenFileLimit();

// Puts /dev/null on each of descriptors 0 to 2 that is closed, opened the
// wrong way round (standard input for writing only, the others for reading
// only): the program's own files then never take a standard stream's
// number, and a closed stream still fails as one (EBADF).
void KeepStandardStreamsTaken();

// $TMPDIR when it is set and not empty, else /tmp.
std::string TemporaryDirectory();
