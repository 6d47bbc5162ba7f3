// The loop of a worker process in a batch: converts the tasks the parent
// hands it, one after another, and writes their outputs out in groups.
#pragma once

#include "front/batch.h"

#include <vector>

// In a worker: converts tasks until the parent has no more, then ends the
// process with 0, telling the parent what each conversion found and when
// its output is in place; a task given with LOOK_ONLY is only looked at.
// For records (a log, a manifest), also the size and SHA-256 of each input
// and output, and each output's name is on disk before it is told. A
// failure ends the worker from where it happened.
[[noreturn]] void WorkOnTasks(const std::vector<FileTask> &tasks,
                              bool recorded);
