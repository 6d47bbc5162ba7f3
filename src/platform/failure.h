// The one way a run fails: a report on standard error and an immediate exit.
#pragma once

#include <string_view>

// How failures are reported, set once by the mode at start.
enum class FailureStyle {
  // "Runtime error NNN at OPERATION NAME.", status NNN: the dialog.
  RUNTIME_ERROR,
  // "verbascii: NAME: reason", status 1: the command line. A write to a
  // reader that has gone (EPIPE) ends the run quietly with status 0.
  UNIX_MESSAGE,
};

void ReportFailuresAs(FailureStyle style);

// Writes "Runtime error NNN at OPERATION NAME." to standard error and ends
// the process with NNN as its status. Console output already written is
// flushed first; nothing else is flushed, closed or deleted.
[[noreturn]] void FailRun(int number, std::string_view operation,
                          std::string_view name);

// Ends the run for a failed file operation whose errno is errnum, in the
// style set. As a runtime error the number follows the original console's
// codes: a full disk on a write is 101, a read-only medium 150, a missing
// medium 152, an I/O fault 162, and any other error is its errno. As a
// message, an unfinished replacement output is removed first.
[[noreturn]] void FailFileOperation(int errnum, std::string_view operation,
                                    std::string_view name);

// Reports "verbascii: NAME: problem" and ends the process with status 1,
// removing an unfinished replacement output first.
[[noreturn]] void FailWithMessage(std::string_view name,
                                  std::string_view problem);

// Writes "verbascii: TEXT" and a line end to standard error in one write.
void WarnUser(std::string_view text);

// Writes TEXT and a line end to standard error in one write.
void WarnUserPlain(std::string_view text);

// Writes the bytes to standard error as they are.
void WriteToStandardError(std::string_view text);
