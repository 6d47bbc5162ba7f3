// Writes to regular files made by threads of their own, so that the
// kernel's copy of one buffer overlaps the conversion of the next. A
// stream hands its full buffer to a thread and goes on filling another;
// other bytes are copied on at once. One thread writes, and a second one
// takes another file's writes while the first is busy: the note files go
// to disk beside the output. Each file's writes keep their order. A write
// that fails ends the run from the converting thread, at its next call
// here, as WriteHandle would have.
#pragma once

#include <cstddef>
#include <string>

// Every buffer the thread writes from: a stream's buffer with its padding.
inline constexpr std::size_t BEHIND_BUFFER_BYTES = 128 * 1024 + 64;

// Copies the bytes on, to be written behind.
void WriteBehind(int handle, const unsigned char *bytes, std::size_t size,
                 const std::string &name);

// An empty buffer of BEHIND_BUFFER_BYTES, the caller's until it lends it.
unsigned char *TakeBehindBuffer();

// Hands over a buffer had from here, holding size bytes to be written
// behind, and answers an empty one to fill next. Where no thread can be
// started, the bytes are written at once and the same buffer answered.
unsigned char *LendBehind(int handle, unsigned char *buffer, std::size_t size,
                          const std::string &name);

// Takes back an empty buffer had from here that its holder needs no more.
void GiveBackBuffer(unsigned char *buffer);

// Waits until every write handed over is made. Whatever depends on the
// bytes being in the file calls it first: a read of it, a sync, a link,
// its times, a truncate, a rewind, a close.
void WaitForWrites();

// Waits, and ends the thread: a process forks with one thread only.
void StopWritingBehind();
