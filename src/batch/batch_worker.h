// The loop of a worker process in a batch: converts the tasks the parent
// hands it, one after another, and writes their outputs out in groups.
#pragma once

#include "batch/batch.h"

#include <cstddef>
#include <string>
#include <string_view>

// How many tasks the parent keeps with a worker at most: the worker tells
// what it found once half of them are left, so that one message and one
// hand-out serve many small files and the worker never waits between them.
inline constexpr std::size_t AHEAD_TASKS = 32;

// What a worker is given of a task: its input and its output.
std::string TaskPayload(const FileTask &task);

// In a worker: converts tasks until the parent has no more, then ends the
// process with 0, telling the parent what the conversions found and when
// outputs are in place. A task given with LOOK_ONLY is only looked at. For
// records (a log, a manifest), also the size and SHA-256 of each input and
// output, and each output's name is on disk before it is told as PLACED
// or, once LINKED, as SYNCED; the names of the last outputs, LINKED as the
// worker ends, the parent puts on disk. A failure ends the worker from
// where it happened. The worker is the number-th of the workers started,
// counted from 0.
[[noreturn]] void WorkOnTasks(bool recorded, std::size_t number,
                              std::size_t workers);
