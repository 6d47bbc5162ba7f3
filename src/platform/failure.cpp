/*
 * Ends the process when something fails, in the style last set: a runtime error whose number is
 * also the exit status, or a Unix message with status 1. FailFileOperation chooses between them;
 * Unix messages meet in ReportAndEnd, which deletes the listed unfinished files and then reports.
 * Each exit is by std::_Exit, which runs no destructors or exit handlers, so waiting console text
 * is lost unless FlushConsole came first.
 */
#include "platform/failure.h"

#include "platform/console.h"
#include "platform/quoting.h"
#include "platform/workers.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int DISK_FULL = 101;
constexpr int WRITE_PROTECTED = 150;
constexpr int DRIVE_NOT_READY = 152;
constexpr int GENERAL_FAILURE = 162;

constexpr int FAILED = 1;
constexpr int WRONG_USAGE = 2;

FailureStyle Style = FailureStyle::RUNTIME_ERROR;

// Only a failed write counts as disk full: ENOSPC on another operation keeps its errno. Errors
// without a number of their own pass through, so ENOENT gives 2.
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

std::string NoteDirectory;
std::string DocumentInWork;
// Each entry is a directory handle and a name relative to it; the handle must stay open while the
// entry is listed.
std::vector<std::pair<int, std::string>> Unfinished;

void RemoveUnfinishedFiles() {
  for (const auto &[directory, name] : Unfinished)
    unlinkat(directory, name.c_str(), 0);
}

// The report of a failure that ends the process: "verbascii: SHOWN:
// PROBLEM" (or without SHOWN) on standard error, or, in a batch's worker,
// to the parent. Allocates nothing.
[[noreturn]] void ReportAndEnd(std::string_view shown,
                               std::string_view problem) {
  RemoveUnfinishedFiles();
  if (!TellParentOfFailure(shown, problem)) {
    static char report[16384];
    // The cuts make the report fit: 11 + 8192 + 2 + 8000 + 1 characters and the closing zero are
    // 16207, within 16384.
    int name = static_cast<int>(std::min<std::size_t>(shown.size(), 8192));
    int reason = static_cast<int>(std::min<std::size_t>(problem.size(), 8000));
    std::snprintf(report, sizeof report, "verbascii: %.*s%s%.*s\n", name,
                  shown.data(), shown.empty() ? "" : ": ", reason,
                  problem.data());
    WriteToStandardError(report);
  }
  std::_Exit(FAILED);
}

[[noreturn]] void FailOnStandardStream(int errnum, std::string_view operation) {
  if (operation == "open" || operation == "read")
    FailWithMessage("standard input", std::strerror(errnum));
  static char problem[256];
  std::snprintf(problem, sizeof problem, "write error: %s",
                std::strerror(errnum));
  ReportAndEnd("", problem);
}

} // namespace

// The report is put together in static room, since it may not ask for
// memory itself; long names are cut, never overflowed.
void FailOutOfMemory() {
  static bool failing = false;
  // A second entry, as when reporting itself runs out of memory, ends at once instead of
  // recursing.
  if (failing)
    std::_Exit(FAILED);
  failing = true;
  std::string_view name = DocumentInWork;
  if (Style == FailureStyle::UNIX_MESSAGE)
    ReportAndEnd(name, std::strerror(ENOMEM));
  FlushConsole();
  if (name.empty())
    name = "memory";
  static char report[16384];
  int length = static_cast<int>(std::min<std::size_t>(name.size(), 8192));
  std::snprintf(report, sizeof report, "Runtime error %03d at allocate %.*s.\n",
                ENOMEM, length, name.data());
  WriteToStandardError(report);
  std::_Exit(ENOMEM);
}

// operator new calls its handler again and again until memory is found; this one never returns, so
// a failed new ends the run and throws nothing.
void FailWhenMemoryRunsOut() { std::set_new_handler(FailOutOfMemory); }

void ReportFailuresAs(FailureStyle style) { Style = style; }

void ReportNoteFilesIn(std::string_view directory) {
  NoteDirectory = directory;
}

void ReportFailuresOf(std::string_view shownDocument) {
  DocumentInWork = shownDocument;
}

void ListUnfinishedFile(int directory, std::string_view name) {
  Unfinished.emplace_back(directory, name);
}

void UnlistUnfinishedFile(int directory, std::string_view name) {
  // Directory and name must both equal what was listed; a pair not listed changes nothing.
  std::erase(Unfinished, std::pair(directory, std::string(name)));
}

// FailRun(2, "open", "A") prints "Runtime error 002 at open A." and exits with 2.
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
  // A broken pipe ends quietly with 128 + 13 = 141, the status a shell shows for a process killed
  // by SIGPIPE.
  if (errnum == EPIPE && operation == "write") {
    RemoveUnfinishedFiles();
    std::_Exit(128 + SIGPIPE); // the reader has gone: nobody to tell
  }
  if (name.empty())
    FailOnStandardStream(errnum, operation);
  // A failure on the note directory itself is reported under the document in work, since the
  // directory alone would not say which document failed.
  if (!NoteDirectory.empty() && name == NoteDirectory)
    FailWithMessage(DocumentInWork, "note file in " + QuotedName(name) + ": " +
                                        std::strerror(errnum));
  FailWithMessage(QuotedName(name), std::strerror(errnum));
}

void FailWithMessage(std::string_view shown, std::string_view problem) {
  ReportAndEnd(shown, problem);
}

void FailUsage(std::string_view problem) {
  RemoveUnfinishedFiles();
  // Console text goes out before the message so that the two appear in order.
  FlushConsole();
  if (!problem.empty())
    WarnUser(problem);
  WarnUserPlain("Try 'verbascii --help' for more information.");
  std::_Exit(WRONG_USAGE);
}

void WarnUser(std::string_view text) {
  WriteToStandardError("verbascii: " + std::string(text) + "\n");
}

void WarnUserPlain(std::string_view text) {
  WriteToStandardError(std::string(text) + "\n");
}
