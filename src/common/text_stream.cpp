/*
 * Moves bytes between a named file and a TextStream's one buffer, which serves either reading or
 * writing at a time. A name is bound first, then the stream is opened. Reading goes by refills
 * that also locate the next END_MARK; writing gathers bytes until the buffer is full, and closing
 * writes out the rest.
 */
#include "common/text_stream.h"

#include "platform/file_system.h"

#include <cstring>

namespace {

void StartReading(TextStream &stream, int handle) {
  stream.handle = handle;
  stream.writing = false;
  stream.exhausted = false;
  stream.pos = stream.fill = stream.markAt = 0;
}

void StartWriting(TextStream &stream, int handle) {
  stream.handle = handle;
  stream.writing = true;
  stream.pos = stream.fill = 0;
}

} // namespace

void BindStream(TextStream &stream, const std::string &name) {
  stream.name = name;
}

void OpenForReading(TextStream &stream) {
  // Pending output must go out first: StartReading zeroes fill and replaces the handle.
  if (stream.writing)
    CloseStream(stream);
  StartReading(stream, OpenReadHandle(stream.name));
}

void OpenForWriting(TextStream &stream) {
  StartWriting(stream, CreateWriteHandle(stream.name));
}

bool OpenNewForWriting(TextStream &stream) {
  // A local handle, so that a failed creation leaves the stream's own state as it was.
  int handle;
  if (!CreateNewWriteHandle(stream.name, handle))
    return false;
  StartWriting(stream, handle);
  return true;
}

void CloseStream(TextStream &stream) {
  if (stream.writing)
    FlushStream(stream);
  CloseHandle(stream.handle, stream.name);
  stream.writing = false;
  stream.handle = -1;
}

void DeleteStreamFile(const TextStream &stream) {
  DeleteFileNamed(stream.name);
}

void RefillStream(TextStream &stream) {
  stream.pos = 0;
  stream.fill =
      ReadHandle(stream.handle, stream.buffer, STREAM_BUFFER_SIZE, stream.name);
  // Only a read of zero bytes counts as the end; a short one does not.
  stream.exhausted = stream.fill == 0;
  FindNextEndMark(stream);
}

void FindNextEndMark(TextStream &stream) {
  const void *mark = std::memchr(stream.buffer + stream.pos, END_MARK,
                                 stream.fill - stream.pos);
  // Without a mark, markAt equals fill, so the bytes from pos up to markAt are the whole rest.
  stream.markAt = mark
                      ? static_cast<const unsigned char *>(mark) - stream.buffer
                      : stream.fill;
}

void FlushStream(TextStream &stream) {
  WriteHandle(stream.handle, stream.buffer, stream.fill, stream.name);
  stream.fill = 0;
}

void WriteBytesThroughBuffer(TextStream &stream,
                             std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    // Flushed only once more bytes come, so an exactly full buffer stays pending. With room for
    // 10, 25 bytes go in as 10, then 15 after a flush.
    if (stream.fill == STREAM_BUFFER_SIZE)
      FlushStream(stream);
    std::size_t room = STREAM_BUFFER_SIZE - stream.fill;
    std::size_t part = bytes.size() < room ? bytes.size() : room;
    std::memcpy(stream.buffer + stream.fill, bytes.data(), part);
    stream.fill += part;
    bytes = bytes.subspan(part);
  }
}
