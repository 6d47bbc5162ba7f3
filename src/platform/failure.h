// The one way a run fails: a report on standard error and an immediate exit.
#pragma once

#include <string_view>

// Writes "Runtime error NNN at OPERATION NAME." to standard error and ends
// the process with NNN as its status. Console output already written is
// flushed first; nothing else is flushed, closed or deleted.
[[noreturn]] void FailRun(int number, std::string_view operation,
                          std::string_view name);

// Ends the run for a failed file operation whose errno is errnum. The
// number follows the original console's codes: a full disk on a write is
// 101, a read-only medium 150, a missing medium 152, an I/O fault 162, and
// any other error is its errno.
[[noreturn]] void FailFileOperation(int errnum, std::string_view operation,
                                    std::string_view name);
