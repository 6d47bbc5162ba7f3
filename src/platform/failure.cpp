#include "platform/failure.h"

#include "platform/console.h"
#include "platform/replacement.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr int DISK_FULL = 101;
constexpr int WRITE_PROTECTED = 150;
constexpr int DRIVE_NOT_READY = 152;
constexpr int GENERAL_FAILURE = 162;

constexpr int FAILED = 1;

FailureStyle Style = FailureStyle::RUNTIME_ERROR;

int RuntimeErrorNumber(int errnum, std::string_view operation) {
  bool writing = operation == "write";
  if (writing && (errnum == ENOSPC || errnum == EDQUOT || errnum == EFBIG))
    return DISK_FULL;
  switch (errnum) {
  case EROFS:
    return WRITE_PROTECTED;
  case ENOMEDIUM:
    return DRIVE_NOT_READY;
  case EIO:
    return GENERAL_FAILURE;
  default:
    return errnum;
  }
}

} // namespace

void WriteToStandardError(std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t put = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return; // nobody is left to tell
    done += static_cast<std::size_t>(put);
  }
}

namespace {

// The empty name stands for a standard stream.
std::string_view ShownName(std::string_view name, std::string_view operation) {
  if (!name.empty())
    return name;
  return operation == "open" || operation == "read" ? "standard input"
                                                    : "standard output";
}

} // namespace

void ReportFailuresAs(FailureStyle style) { Style = style; }

void FailRun(int number, std::string_view operation, std::string_view name) {
  FlushConsole();
  std::string report = "Runtime error ";
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", number);
  report += digits;
  report += " at ";
  report += operation;
  report += ' ';
  report += name;
  report += ".\n";
  WriteToStandardError(report);
  std::_Exit(number);
}

void FailFileOperation(int errnum, std::string_view operation,
                       std::string_view name) {
  if (Style == FailureStyle::RUNTIME_ERROR)
    FailRun(RuntimeErrorNumber(errnum, operation), operation, name);
  if (errnum == EPIPE && operation == "write") {
    RemoveUnfinishedReplacements();
    std::_Exit(0); // the reader has gone: nothing is wrong, nobody to tell
  }
  FailWithMessage(ShownName(name, operation), std::strerror(errnum));
}

void FailWithMessage(std::string_view name, std::string_view problem) {
  RemoveUnfinishedReplacements();
  WarnUser(std::string(name) + ": " + std::string(problem));
  std::_Exit(FAILED);
}

void WarnUser(std::string_view text) {
  WriteToStandardError("verbascii: " + std::string(text) + "\n");
}

void WarnUserPlain(std::string_view text) {
  WriteToStandardError(std::string(text) + "\n");
}
