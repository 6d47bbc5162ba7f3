// The one way a run fails: a report on standard error and an immediate exit.
#pragma once

#include <string_view>

// How failures are reported, set once by the mode at start.
enum class FailureStyle {
  // "Runtime error NNN at OPERATION NAME.", status NNN: the dialog.
  RUNTIME_ERROR,
  // "verbascii: NAME: reason", status 1: the command line, NAME quoted. A
  // failed write to standard output reads "verbascii: write error:
  // reason"; a write to a reader that has gone (EPIPE) ends the run
  // quietly with status 141, as SIGPIPE would.
  UNIX_MESSAGE,
};

void ReportFailuresAs(FailureStyle style);

// As a message, a failure on a file in the note files' directory (an
// unnamed note file) names the document in work, with that directory as
// the place: "verbascii: DOC: note file in DIR: reason". The directory is
// set once by the mode, the document's shown name before each conversion.
void ReportNoteFilesIn(std::string_view directory);
void ReportFailuresOf(std::string_view shownDocument);

// A file that only stands in for an unfinished output, by its name in a
// directory held open: the failure path removes what is listed, so that a
// failure leaves nothing new behind. Unlisted once it has its final name.
void ListUnfinishedFile(int directory, std::string_view name);
void UnlistUnfinishedFile(int directory, std::string_view name);

// Writes "Runtime error NNN at OPERATION NAME." to standard error and ends
// the process with NNN as its status. Console output already written is
// flushed first; nothing else is flushed, closed or deleted.
[[noreturn]] void FailRun(int number, std::string_view operation,
                          std::string_view name);

// Ends the run for a failed file operation whose errno is errnum, in the
// style set. As a runtime error the number follows the original console's
// codes: a full disk on a write is 101, a read-only medium 150, a missing
// medium 152, an I/O fault 162, and any other error is its errno. As a
// message, the unfinished files listed are removed first.
[[noreturn]] void FailFileOperation(int errnum, std::string_view operation,
                                    std::string_view name);

// Reports "verbascii: SHOWN: problem" and ends the process with status 1,
// removing the unfinished files listed first. SHOWN is as it is to be
// shown: a quoted name, or "standard input".
[[noreturn]] void FailWithMessage(std::string_view name,
                                  std::string_view problem);

// Writes "verbascii: PROBLEM" and the hint to --help to standard error and
// ends the process with status 2, the unfinished files listed removed
// first.
[[noreturn]] void FailUsage(std::string_view problem);

// Ends the run for memory that could not be had, as a failure on the
// document in work, in the style set: "Runtime error 012 at allocate
// NAME." or "verbascii: NAME: Cannot allocate memory" (status 1), the
// unfinished files listed removed first. Allocates nothing on the way out.
[[noreturn]] void FailOutOfMemory();

// From then on, an allocation by new that finds no memory ends the run
// with FailOutOfMemory.
void FailWhenMemoryRunsOut();

// Writes "verbascii: TEXT" and a line end to standard error in one write.
void WarnUser(std::string_view text);

// Writes TEXT and a line end to standard error in one write.
void WarnUserPlain(std::string_view text);

// Writes the bytes to standard error as they are.
void WriteToStandardError(std::string_view text);
