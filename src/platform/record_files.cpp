#include "platform/record_files.h"

#include "platform/failure.h"
#include "platform/file_system_internal.h"
#include "platform/quoting.h"
#include "platform/workers.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_NONBLOCK lets the open of a FIFO fail at once when no process reads
// it, where it would wait for ever; it is cleared again for the writes.
constexpr int APPEND = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Opens the existing file, or makes it; a name taken in between, or a
// link that leads nowhere, is opened as open(2) would open it.
int OpenOrCreate(RecordFile &file) {
  int folder = file.folder;
  std::string base = BaseOf(file.name);
  int handle = openat(folder, base.c_str(), APPEND);
  if (handle >= 0 || errno != ENOENT)
    return handle;
  handle = openat(folder, base.c_str(), APPEND | O_CREAT | O_EXCL, 0666);
  if (handle >= 0) {
    file.created = true;
    ListUnfinishedFile(folder, base);
    return handle;
  }
  if (errno != EEXIST)
    return handle;
  return openat(folder, base.c_str(), APPEND | O_CREAT, 0666);
}

std::string Shown(const RecordFile &file) {
  return file.name == "-" ? "standard output" : QuotedName(file.name);
}

bool ReportFailedLine(const RecordFile &file, int errnum) {
  if (errnum == EPIPE) // the reader has gone: the run ends quietly
    FailFileOperation(errnum, "write", file.name == "-" ? "" : file.name);
  WarnUser(Shown(file) + ": " + std::strerror(errnum));
  return false;
}

[[noreturn]] void Fail(const RecordFile &file, int errnum) {
  if (errnum == ENXIO)
    FailWithMessage(QuotedName(file.name), "a FIFO that no process reads");
  FailFileOperation(errnum, "open", file.name);
}

// A file that is not regular takes the line as it has room, so that a
// reader that does not read cannot hold the run beyond a stop signal.
bool AppendWaiting(const RecordFile &file, std::string_view line) {
  while (!line.empty()) {
    if (!WaitForRoom(file.handle))
      return false;
    std::size_t part = line.size() < PIPE_BUF ? line.size() : PIPE_BUF;
    ssize_t put = write(file.handle, line.data(), part);
    if (put < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (put < 0)
      return ReportFailedLine(file, errno);
    line.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

} // namespace

RecordFile OpenRecordFile(const std::string &name) {
  RecordFile file;
  file.name = name;
  if (name == "-") {
    file.handle = STDOUT_FILENO;
  } else {
    file.folder = OpenRetrying(DirectoryOf(name).c_str(), O_PATH | O_DIRECTORY);
    if (file.folder < 0)
      Fail(file, errno);
    file.handle = OpenOrCreate(file);
    if (file.handle < 0)
      Fail(file, errno);
    fcntl(file.handle, F_SETFL, O_APPEND);
  }
  struct stat status;
  if (fstat(file.handle, &status) < 0)
    Fail(file, errno);
  file.regular = S_ISREG(status.st_mode);
  file.identity = IdentityOfHandle(file.handle);
  return file;
}

void KeepRecordFile(RecordFile &file) {
  if (file.created)
    UnlistUnfinishedFile(file.folder, BaseOf(file.name));
  if (file.folder >= 0)
    close(file.folder);
  file.folder = -1;
  file.created = false;
}

namespace {

// Cuts off the part of a line written before its write failed; the whole
// lines before it stay. With O_APPEND the offset after a write is the end
// of the bytes it wrote, wherever others appended before them.
void CutOffTornLine(const RecordFile &file, std::string_view written) {
  std::size_t lineEnd = written.rfind('\n');
  std::size_t torn =
      written.size() - (lineEnd == std::string_view::npos ? 0 : lineEnd + 1);
  off_t end = lseek(file.handle, 0, SEEK_CUR);
  off_t start = end - static_cast<off_t>(torn);
  if (torn > 0 && start >= 0 && ftruncate(file.handle, start) < 0)
    return; // the failure of the write is reported for both
}

// A write that a kill ends is cut short only where it goes on into the
// next page of the file: the kernel looks for the signal between pages.
constexpr std::size_t FILE_PAGE = 4096;

// The part of lines to write next at the file's end: the whole lines that
// fit in the rest of its last page, and the line that crosses into the
// next page, the only one that a kill can then cut.
std::size_t PagePart(std::string_view lines, off_t end) {
  std::size_t room = FILE_PAGE - static_cast<std::size_t>(end) % FILE_PAGE;
  if (lines.size() <= room)
    return lines.size();
  std::size_t crossing = lines.find('\n', room - 1);
  return crossing == std::string_view::npos ? lines.size() : crossing + 1;
}

} // namespace

bool AppendRecordLine(const RecordFile &file, std::string_view line) {
  if (!file.regular)
    return AppendWaiting(file, line);
  off_t end = lseek(file.handle, 0, SEEK_END);
  for (std::size_t written = 0; written < line.size();) {
    std::string_view rest = line.substr(written);
    ssize_t put = write(file.handle, rest.data(),
                        end < 0 ? rest.size() : PagePart(rest, end));
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0) {
      int errnum = put < 0 ? errno : ENOSPC;
      CutOffTornLine(file, line.substr(0, written));
      return ReportFailedLine(file, errnum);
    }
    written += static_cast<std::size_t>(put);
    end = end < 0 ? end : end + put;
  }
  return true;
}
