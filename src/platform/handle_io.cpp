#include "platform/handle_io.h"

#include "platform/console.h"
#include "platform/failure.h"

#include <cerrno>
#include <unistd.h>

namespace {

// A write that writes nothing and tells no error: the disk is full.
constexpr int DISK_FULL_NO_ERRNO = ENOSPC;

} // namespace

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
