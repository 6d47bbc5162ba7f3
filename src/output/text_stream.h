// A file read or written one byte at a time through its own buffer. Every
// failed file operation ends the run (platform/failure.h), and a pending
// Ctrl-C is acted on at each refill and flush, so that a conversion of any
// length can be stopped within one buffer's worth of work.
#pragma once

#include "common/bytes.h"
#include "platform/digest.h"
#include "platform/file_system.h"
#include "platform/write_behind.h"

#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

// Every stream's buffer: large enough that a read or write costs about what
// a plain copy's does (the bytes, not the system calls, set the time).
inline constexpr std::size_t STREAM_BUFFER_SIZE = 128 * 1024;

// Room past every buffer's end that never holds data: a search may load
// whole blocks there, and a short copy may store them.
inline constexpr std::size_t STREAM_PADDING = 64;

// Bytes that say a file is probably no document: NULs, and control bytes
// that no word processor writes in text (all below 0x20 but tab, the line
// ends, form feed, ESC of printer sequences, CP437's pilcrow 0x14 and
// section sign 0x15, and the end mark); and all the bytes they were among.
struct StrayBytes {
  unsigned long long nuls = 0, controls = 0, all = 0;
};

struct OutputForm;
struct OutputFilter;

// Which long outputs have their writes made beside their conversion:
// regular files, or standard output too when it is a regular file of its
// own, or none.
enum class WritesBehind : unsigned char {
  NONE,
  NAMED_FILES,
  STANDARD_OUTPUT_TOO
};

struct TextStream {
  // The buffer is left as it is, never zeroed: it is written before it is
  // read, and in a static object it costs nothing until it is used.
  TextStream() {}
  TextStream(const TextStream &) = delete;
  TextStream &operator=(const TextStream &) = delete;

  std::string name;
  int handle = -1;
  bool writing = false;
  bool exhausted = false; // reading: the file has no more bytes
  bool unnamed = false;   // no name: made on the first flush, rewound
  // Writing OutFile: its way out, the form's escaper where it has one and
  // then the filter, where there is one.
  const OutputForm *form = nullptr;
  const OutputFilter *filter = nullptr;
  // Writing: whether a long file's writes may go behind, as the mode says.
  WritesBehind writesBehind = WritesBehind::NONE;
  bool replacing = false;    // written aside, to take the name when closed
  bool countsStrays = false; // writing: stray bytes are counted in strays
  std::size_t pos = 0;       // reading: the next byte in buffer
  std::size_t fill = 0;      // bytes held: read ahead, or waiting to be written
  std::size_t markAt = 0;    // reading: the first END_MARK at or after pos
  unsigned long long moved = 0; // bytes read from or written to the file
  StrayBytes strays;            // writing: of the bytes flushed, when counted
  // Reading: the count moved once the file's size, known, is read; no read
  // then has to find the end. UNKNOWN_SIZE when the size is not known.
  unsigned long long movedAtEnd = UNKNOWN_SIZE;
  FileIdentity identity;    // reading: the file's, where its opener took it
  Sha256 *digest = nullptr; // when set, digests those bytes too
  const FileTimes *times = nullptr; // writing: the file's times once done
  // Writing: whether the writes after the first buffer's go behind, to a
  // regular file; looked at once, at the second.
  enum class Behind : unsigned char { UNKNOWN, NO, YES } behind{};
  // The stream's own storage, or, while its writes go behind, one of the
  // thread's buffers, handed over whole as each fills.
  unsigned char *buffer = storage;
  unsigned char storage[STREAM_BUFFER_SIZE + STREAM_PADDING];
};
static_assert(sizeof(TextStream::storage) == BEHIND_BUFFER_BYTES);

// Puts the stream back as a new one is, bound to nothing and digesting
// nothing, with its own buffer, kept as it is.
void ResetStream(TextStream &stream);

// Binds the stream to a name; nothing is opened. The empty name stands for
// standard input when the stream is opened for reading, for standard output
// when it is opened for writing.
void BindStream(TextStream &stream, const std::string &name);

// Opens the bound file for reading at its first byte; a stream open for
// writing is flushed and closed first, or, when it is unnamed, flushed and
// rewound.
void OpenForReading(TextStream &stream);

// Opens the bound file for writing, creating it if it is new but leaving
// its bytes until EmptyStreamFile: nothing is lost before the caller has
// made sure it is not the input. A replacing stream opens its stand-in.
void OpenForWriting(TextStream &stream);

// True when writing the output would destroy the input: both are one
// regular file, open or about to be replaced.
bool StreamsAreOneFile(const TextStream &output, const TextStream &input);

// Gives up an output just opened by OpenForWriting: it is closed, and a
// replacing stream leaves nothing new behind.
void AbandonStream(TextStream &stream);

// Empties the file just opened by OpenForWriting, as a create would.
void EmptyStreamFile(TextStream &stream);

// Opens a stream for writing and reading back whose bytes need no name:
// they stay in the buffer, and only when it first fills go to an unnamed
// file in the directory, which names the stream in reports.
void OpenUnnamedForWriting(TextStream &stream, const std::string &directory);

// Creates the bound file for writing only if the name is free in every
// form (no file, link or directory); answers false, creating nothing, if
// it is taken.
bool OpenNewForWriting(TextStream &stream);

// Flushes what waits to be written, then closes the file; a replacing
// stream then takes its name. A digested input is first read to its
// physical end, so that its digest and count cover the whole file. A
// replacing output with times set gets them once its last byte is
// written.
void CloseStream(TextStream &stream);

// Deletes the file the stream is bound to; the stream is closed. An
// unnamed file is already gone.
void DeleteStreamFile(const TextStream &stream);

// Reads more of the file into an emptied buffer; internal to the inline
// functions below.
void RefillStream(TextStream &stream);

// True when the file holds no further byte.
inline bool AtPhysicalEnd(TextStream &stream) {
  if (stream.pos == stream.fill && !stream.exhausted)
    RefillStream(stream);
  return stream.pos == stream.fill;
}

// True at the physical end and when the next byte is END_MARK.
inline bool AtEnd(TextStream &stream) {
  return AtPhysicalEnd(stream) || stream.buffer[stream.pos] == END_MARK;
}

// The next byte; at the physical end END_MARK, without advancing.
inline unsigned char ReadByte(TextStream &stream) {
  if (AtPhysicalEnd(stream))
    return END_MARK;
  return stream.buffer[stream.pos++];
}

// The bytes read ahead from the read position on; empty only at the
// physical end. Consume what is used.
inline std::span<const unsigned char> BufferedBytes(TextStream &stream) {
  AtPhysicalEnd(stream);
  return {stream.buffer + stream.pos, stream.fill - stream.pos};
}

// Finds the first END_MARK from the read position on (markAt), after a
// refill or after reads inside a code moved past the one known.
void FindNextEndMark(TextStream &stream);

// BufferedBytes up to, not including, the next END_MARK: empty only when
// AtEnd is true.
inline std::span<const unsigned char> BufferedText(TextStream &stream) {
  AtPhysicalEnd(stream);
  if (stream.markAt < stream.pos)
    FindNextEndMark(stream);
  return {stream.buffer + stream.pos, stream.markAt - stream.pos};
}

// Moves the read position over count bytes of BufferedBytes.
inline void Consume(TextStream &stream, std::size_t count) {
  stream.pos += count;
}

// Writes the bytes waiting in the buffer to the file.
void FlushStream(TextStream &stream);

// The stray bytes written so far to a stream that counts them, those still
// in its buffer too.
StrayBytes StrayBytesWritten(const TextStream &stream);

// True where they are counted 32 bytes at a time with AVX2, as the
// processor has it; a test may turn it off, to hold the other way to it.
extern bool StraysCountedWide;

// Writes bytes that do not fit in what is left of the buffer.
void WriteBytesThroughBuffer(TextStream &stream,
                             std::span<const unsigned char> bytes);

// Writes bytes unchanged.
inline void WriteBytes(TextStream &stream,
                       std::span<const unsigned char> bytes) {
  if (bytes.size() > STREAM_BUFFER_SIZE - stream.fill)
    return WriteBytesThroughBuffer(stream, bytes);
  if (!bytes.empty())
    std::memcpy(stream.buffer + stream.fill, bytes.data(), bytes.size());
  stream.fill += bytes.size();
}

// Writes bytes that lie in a stream's buffer, or that have as many bytes
// readable past them as its padding: a short piece goes in with one copy
// of a fixed size, which may reach into the padding.
inline void WriteBufferedBytes(TextStream &stream,
                               std::span<const unsigned char> bytes) {
  if (bytes.size() > STREAM_PADDING ||
      bytes.size() > STREAM_BUFFER_SIZE - stream.fill)
    return WriteBytes(stream, bytes);
  std::memcpy(stream.buffer + stream.fill, bytes.data(), STREAM_PADDING);
  stream.fill += bytes.size();
}

// The room left in the buffer of a stream open for writing, flushed first
// when there is none; the padding lies past it. Commit what is used.
inline std::span<unsigned char> WritableRoom(TextStream &stream) {
  if (stream.fill == STREAM_BUFFER_SIZE)
    FlushStream(stream);
  return {stream.buffer + stream.fill, STREAM_BUFFER_SIZE - stream.fill};
}

// Counts bytes put into WritableRoom as written.
inline void Commit(TextStream &stream, std::size_t count) {
  stream.fill += count;
}

inline void WriteByte(TextStream &stream, unsigned char byte) {
  if (stream.fill == STREAM_BUFFER_SIZE)
    FlushStream(stream);
  stream.buffer[stream.fill++] = byte;
}

inline void WriteText(TextStream &stream, std::string_view text) {
  WriteBytes(stream, {reinterpret_cast<const unsigned char *>(text.data()),
                      text.size()});
}

// A file line end: CR LF, whatever the platform.
inline void WriteLineEnd(TextStream &stream) { WriteText(stream, "\r\n"); }
