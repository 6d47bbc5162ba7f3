#include "platform/file_system.h"

#include "platform/failure.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int DISK_FULL_NO_ERRNO = ENOSPC;

bool IsStandardHandle(int handle) {
  return handle == STDIN_FILENO || handle == STDOUT_FILENO ||
         handle == STDERR_FILENO;
}

} // namespace

int OpenReadHandle(const std::string &name) {
  int handle;
  do
    handle = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  while (handle < 0 && errno == EINTR);
  if (handle < 0)
    FailFileOperation(errno, "open", name);
  return handle;
}

int CreateWriteHandle(const std::string &name) {
  if (name.empty())
    return STDOUT_FILENO;
  int handle;
  do
    handle = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (handle < 0 && errno == EINTR);
  if (handle < 0)
    FailFileOperation(errno, "create", name);
  return handle;
}

bool CreateNewWriteHandle(const std::string &name, int &handle) {
  int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  do
    handle = open(name.c_str(), flags, 0600);
  while (handle < 0 && errno == EINTR);
  if (handle >= 0)
    return true;
  if (errno == EEXIST)
    return false;
  FailFileOperation(errno, "create", name);
}

std::size_t ReadHandle(int handle, unsigned char *buffer, std::size_t size,
                       const std::string &name) {
  for (;;) {
    ssize_t got = read(handle, buffer, size);
    if (got >= 0)
      return static_cast<std::size_t>(got);
    if (errno != EINTR)
      FailFileOperation(errno, "read", name);
  }
}

void WriteHandle(int handle, const unsigned char *bytes, std::size_t size,
                 const std::string &name) {
  while (size > 0) {
    ssize_t put = write(handle, bytes, size);
    if (put < 0 && errno == EINTR)
      continue;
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
  int handle;
  do
    handle = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  while (handle < 0 && errno == EINTR);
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
