// Writes to regular files made by a thread of their own, so that the
// kernel's copy of one buffer overlaps the conversion of the next. The
// bytes are copied on at once, so the caller's buffer is free again; the
// writes keep their order. A write that fails ends the run from the
// converting thread, at its next call here, as WriteHandle would have.
#pragma once

#include <cstddef>
#include <string>

void WriteBehind(int handle, const unsigned char *bytes, std::size_t size,
                 const std::string &name);

// Waits until every write handed over is made. Whatever depends on the
// bytes being in the file calls it first: a read of it, a sync, a link,
// its times, a truncate, a rewind, a close.
void WaitForWrites();

// Waits, and ends the thread: a process forks with one thread only.
void StopWritingBehind();
