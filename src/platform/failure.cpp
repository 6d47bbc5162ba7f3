#include "platform/failure.h"

#include "platform/console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int DISK_FULL = 101;
constexpr int WRITE_PROTECTED = 150;
constexpr int DRIVE_NOT_READY = 152;
constexpr int GENERAL_FAILURE = 162;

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
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  std::_Exit(number);
}

void FailFileOperation(int errnum, std::string_view operation,
                       std::string_view name) {
  FailRun(RuntimeErrorNumber(errnum, operation), operation, name);
}
