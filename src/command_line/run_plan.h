// Which files the command line converts, where each goes, and how the run
// starts: one conversion to standard output or -o, a dry run's list, or a
// batch.
#pragma once

#include "command_line/command_options.h"

// A batch: many FILEs, a folder, or a record of each FILE. Only a batch
// holds the stop signals, so that a stop at any moment still gets its
// summary; a single conversion stops as the signal says.
bool IsBatch(const CommandOptions &options);

// Converts the FILEs (or those --files0-from names) as the options say and
// ends the process: a single conversion with the status of a failure, a
// batch with its own (batch.h), a dry run with the status the run would
// have for its refusals. A record file (the log) that is an input or an
// output ends the run as a usage error before anything is written.
[[noreturn]] void RunFiles(const CommandOptions &options);
