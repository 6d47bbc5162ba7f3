// Files by name, as raw handles. Every function here either succeeds or
// ends the run with the runtime error of the failed call (see failure.h),
// except where its comment says it answers instead.
#pragma once

#include <cstddef>
#include <string>

// Opens an existing file for reading.
int OpenReadHandle(const std::string &name);

// Creates the file, or truncates an existing one, for writing (mode 0666
// less the umask). The empty name stands for standard output.
int CreateWriteHandle(const std::string &name);

// Creates a file that must not exist yet, mode 0600, never following a
// link. Answers false, creating nothing, when the name is already taken in
// any form; any other failure ends the run.
bool CreateNewWriteHandle(const std::string &name, int &handle);

// Reads up to size bytes; 0 means the end of the file. EINTR is retried.
std::size_t ReadHandle(int handle, unsigned char *buffer, std::size_t size,
                       const std::string &name);

// Writes all size bytes, carrying on after short writes; EINTR is retried.
void WriteHandle(int handle, const unsigned char *bytes, std::size_t size,
                 const std::string &name);

// Closes the handle; standard input and output are left open.
void CloseHandle(int handle, const std::string &name);

// Deletes the named file.
void DeleteFileNamed(const std::string &name);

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
