#include "output/text_stream.h"

#include "common/byte_blocks.h"
#include "output/output_filter.h"
#include "output/output_form.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/replacement.h"
#include "platform/write_behind.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#ifdef VERBASCII_SSE2
#include <immintrin.h>
#endif

namespace {

// A stream that wrote behind takes its own buffer back once it is empty.
void UseOwnBuffer(TextStream &stream) {
  if (stream.buffer == stream.storage)
    return;
  GiveBackBuffer(stream.buffer);
  stream.buffer = stream.storage;
}

void StartReading(TextStream &stream, int handle) {
  UseOwnBuffer(stream);
  stream.handle = handle;
  stream.writing = false;
  stream.exhausted = false;
  stream.pos = stream.fill = stream.markAt = 0;
}

void StartWriting(TextStream &stream, int handle) {
  UseOwnBuffer(stream);
  stream.handle = handle;
  stream.writing = true;
  stream.pos = stream.fill = 0;
  stream.behind = TextStream::Behind::UNKNOWN;
}

// What the escaper makes of one full buffer, and what the filter makes of
// as much, with a held CR.
unsigned char EscapedBytes[EscapedRoom(STREAM_BUFFER_SIZE)];
unsigned char FilteredBytes[FilteredRoom(STREAM_BUFFER_SIZE)];

// Counts and digests the bytes that pass to or from the file.
void Tally(TextStream &stream, const unsigned char *bytes, std::size_t size) {
  stream.moved += size;
  if (stream.digest)
    AddToSha256(*stream.digest, bytes, size);
}

// Whether the stream's writes may go behind, as the mode says of it.
bool MayWriteBehind(const TextStream &stream) {
  return stream.writesBehind != WritesBehind::NONE &&
         (IsRegularFileHandle(stream.handle) ||
          (stream.writesBehind == WritesBehind::STANDARD_OUTPUT_TOO &&
           IsOwnRegularStandardOutput(stream.handle)));
}

// A file's first buffer is written at once, so that a small file costs
// nothing more; a longer regular file's later ones are written behind,
// where the settings say so.
void WriteOut(TextStream &stream, const unsigned char *bytes,
              std::size_t size) {
  using Behind = TextStream::Behind;
  bool first = stream.moved == 0;
  Tally(stream, bytes, size);
  if (size == 0)
    return;
  if (!first && stream.behind == Behind::UNKNOWN)
    stream.behind = MayWriteBehind(stream) ? Behind::YES : Behind::NO;
  if (stream.behind == Behind::YES)
    WriteBehind(stream.handle, bytes, size, stream.name);
  else
    WriteHandle(stream.handle, bytes, size, stream.name);
}

// The stream's buffer, written out: once its writes go behind, it is
// handed over as it is, and the stream fills one of the thread's next.
void WriteOutBuffer(TextStream &stream) {
  if (stream.buffer == stream.storage) {
    WriteOut(stream, stream.buffer, stream.fill);
    if (stream.behind == TextStream::Behind::YES)
      stream.buffer = TakeBehindBuffer();
    return;
  }
  Tally(stream, stream.buffer, stream.fill);
  stream.buffer =
      LendBehind(stream.handle, stream.buffer, stream.fill, stream.name);
}

// Bytes through the stream's filter, a buffer's worth at a time; bytes
// that it would leave as they are go out without it.
void WriteFiltered(TextStream &stream, std::span<const unsigned char> bytes) {
  const OutputFilter *filter = stream.filter;
  if (filter == nullptr || PassesUnchanged(*filter, bytes))
    return WriteOut(stream, bytes.data(), bytes.size());
  while (!bytes.empty()) {
    std::size_t part = std::min(bytes.size(), STREAM_BUFFER_SIZE);
    WriteOut(
        stream, FilteredBytes,
        FilterBytes(*filter, OutFilterState, bytes.first(part), FilteredBytes));
    bytes = bytes.subspan(part);
  }
}

// OutFile's bytes on their way out: escaped where the form says so, then
// filtered.
void PassOut(TextStream &stream, std::span<const unsigned char> bytes) {
  if (stream.form == nullptr || stream.form->escape == nullptr)
    return WriteFiltered(stream, bytes);
  WriteFiltered(stream,
                {EscapedBytes, stream.form->escape(bytes, EscapedBytes)});
}

// True when the stream's bytes take a way out of their own.
bool PassesOut(const TextStream &stream) {
  return stream.filter != nullptr ||
         (stream.form != nullptr && stream.form->escape != nullptr);
}

// What the filter still holds at the end of the output.
void FinishPassingOut(TextStream &stream) {
  if (stream.filter != nullptr)
    WriteOut(stream, FilteredBytes,
             FinishFiltering(OutFilterState, FilteredBytes));
}

} // namespace

void ResetStream(TextStream &stream) {
  UseOwnBuffer(stream);
  stream.name.clear();
  stream.handle = -1;
  stream.writing = stream.exhausted = false;
  stream.unnamed = stream.replacing = false;
  stream.form = nullptr;
  stream.filter = nullptr;
  stream.writesBehind = WritesBehind::NONE;
  stream.countsStrays = false;
  stream.strays = StrayBytes();
  stream.pos = stream.fill = stream.markAt = 0;
  stream.moved = 0;
  stream.movedAtEnd = UNKNOWN_SIZE;
  stream.identity = FileIdentity();
  stream.digest = nullptr;
  stream.times = nullptr;
  stream.behind = TextStream::Behind::UNKNOWN;
}

void BindStream(TextStream &stream, const std::string &name) {
  stream.name = name;
}

void OpenForReading(TextStream &stream) {
  if (stream.unnamed && stream.handle < 0) { // all of it is in the buffer
    stream.writing = false;
    stream.exhausted = true;
    stream.pos = 0;
    return FindNextEndMark(stream);
  }
  if (stream.unnamed) {
    FlushStream(stream);
    RewindHandle(stream.handle, stream.name);
    return StartReading(stream, stream.handle);
  }
  if (stream.writing)
    CloseStream(stream);
  StartReading(stream, OpenReadHandle(stream.name));
}

void OpenForWriting(TextStream &stream) {
  StartWriting(stream, stream.replacing ? OpenReplacementHandle(stream.name)
                                        : OpenWriteHandle(stream.name));
}

bool OpenNewForWriting(TextStream &stream) {
  int handle;
  if (!CreateNewWriteHandle(stream.name, handle))
    return false;
  StartWriting(stream, handle);
  return true;
}

// A stand-in made for a replacing output is a new file: only what it
// replaces, or a file it writes in place, can be the input.
bool StreamsAreOneFile(const TextStream &output, const TextStream &input) {
  if (output.replacing && !ReplacementWritesInPlace())
    return ReplacementReplaces(input.handle, input.identity);
  return AreSameRegularFile(input.handle, output.handle);
}

void AbandonStream(TextStream &stream) {
  if (stream.replacing)
    AbandonReplacement();
  else
    CloseHandle(stream.handle, stream.name);
  stream.writing = false;
  stream.handle = -1;
}

void EmptyStreamFile(TextStream &stream) {
  if (!stream.replacing)
    TruncateHandle(stream.handle, stream.name);
}

void OpenUnnamedForWriting(TextStream &stream, const std::string &directory) {
  stream.name = directory;
  stream.unnamed = true;
  StartWriting(stream, -1);
}

void CloseStream(TextStream &stream) {
  if (stream.unnamed && stream.handle < 0)
    return; // it never needed a file
  while (stream.digest && !stream.writing && !stream.exhausted) {
    stream.pos = stream.fill;
    RefillStream(stream);
  }
  if (stream.writing)
    FlushStream(stream);
  if (stream.writing && PassesOut(stream))
    FinishPassingOut(stream);
  if (stream.writing && stream.replacing && stream.times)
    KeepReplacementTimes(*stream.times);
  if (stream.writing && stream.replacing)
    CommitReplacement(stream.handle, stream.name);
  else
    CloseHandle(stream.handle, stream.name);
  stream.writing = false;
  stream.handle = -1;
  UseOwnBuffer(stream);
}

void DeleteStreamFile(const TextStream &stream) {
  if (!stream.unnamed)
    DeleteFileNamed(stream.name);
}

void RefillStream(TextStream &stream) {
  ActOnConsoleBreak();
  stream.pos = 0;
  stream.fill =
      ReadHandle(stream.handle, stream.buffer, STREAM_BUFFER_SIZE, stream.name);
  Tally(stream, stream.buffer, stream.fill);
  stream.exhausted = stream.fill == 0 || stream.moved == stream.movedAtEnd;
  FindNextEndMark(stream);
}

void FindNextEndMark(TextStream &stream) {
  const void *mark = std::memchr(stream.buffer + stream.pos, END_MARK,
                                 stream.fill - stream.pos);
  stream.markAt = mark
                      ? static_cast<const unsigned char *>(mark) - stream.buffer
                      : stream.fill;
}

namespace {

// The stray control bytes, a bit for each of 0x00 to 0x1F (StrayBytes).
constexpr std::uint32_t STRAY_CONTROLS =
    0x01FEu | 1u << 0x0B | 0x000FC000u | 0x03C00000u | 0xF0000000u;

void CountStray(unsigned char byte, StrayBytes &strays) {
  strays.nuls += byte == 0;
  strays.controls += (STRAY_CONTROLS >> byte & 1) != 0;
}

#ifdef VERBASCII_SSE2

// Bytes below 0x20 are rare but for line ends: 64 bytes at a step, a step
// whose only ones are CR and LF is passed over, and the others' are looked
// at one by one: found has a bit for each of the step's control bytes that
// are neither. The bytes lie in a stream's buffer, whose padding a step may
// read into.
static_assert(BYTE_QUAD <= STREAM_PADDING);

inline void CountOthersOfStep(const unsigned char *step, std::size_t left,
                              std::uint64_t found, StrayBytes &strays) {
  if (left < BYTE_QUAD)
    found &= (std::uint64_t{1} << left) - 1;
  for (; found != 0; found &= found - 1)
    CountStray(step[std::countr_zero(found)], strays);
}

__m128i OtherControls(__m128i bytes) {
  __m128i control =
      _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
  __m128i lineEnd = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                 _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
  return _mm_andnot_si128(lineEnd, control);
}

void CountStraysByBlocks(const unsigned char *bytes, std::size_t size,
                         StrayBytes &strays) {
  for (std::size_t at = 0; at < size; at += BYTE_QUAD) {
    __m128i blocks[4];
    for (std::size_t i = 0; i < 4; ++i)
      blocks[i] = OtherControls(LoadBlock(bytes + at + BYTE_BLOCK * i));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(blocks[0], blocks[1]),
                                       _mm_or_si128(blocks[2], blocks[3]))) ==
        0)
      continue;
    std::uint64_t found = 0;
    for (std::size_t i = 0; i < 4; ++i)
      found |=
          std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(blocks[i]))}
          << BYTE_BLOCK * i;
    CountOthersOfStep(bytes + at, size - at, found, strays);
  }
}

#define AVX2_TARGET __attribute__((target("avx2")))

// The same 32 bytes at a time, where the processor has AVX2.
AVX2_TARGET inline __m256i OtherControls(__m256i bytes) {
  __m256i control =
      _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, _mm256_set1_epi8(0x1F)), bytes);
  __m256i lineEnd =
      _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r')),
                      _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n')));
  return _mm256_andnot_si256(lineEnd, control);
}

AVX2_TARGET void CountStraysWide(const unsigned char *bytes, std::size_t size,
                                 StrayBytes &strays) {
  for (std::size_t at = 0; at < size; at += BYTE_QUAD) {
    const auto *step = reinterpret_cast<const __m256i *>(bytes + at);
    __m256i low = OtherControls(_mm256_loadu_si256(step));
    __m256i high = OtherControls(_mm256_loadu_si256(step + 1));
    if (_mm256_testz_si256(_mm256_or_si256(low, high),
                           _mm256_or_si256(low, high)))
      continue;
    std::uint64_t found =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
        std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))}
            << 32;
    CountOthersOfStep(bytes + at, size - at, found, strays);
  }
}

bool ProcessorCountsWide() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

#endif

void CountStrays(const unsigned char *bytes, std::size_t size,
                 StrayBytes &strays) {
  strays.all += size;
#ifdef VERBASCII_SSE2
  if (StraysCountedWide)
    return CountStraysWide(bytes, size, strays);
  CountStraysByBlocks(bytes, size, strays);
#else
  for (std::size_t at = 0; at < size; ++at)
    if (bytes[at] < 0x20)
      CountStray(bytes[at], strays);
#endif
}

} // namespace

#ifdef VERBASCII_SSE2
bool StraysCountedWide = ProcessorCountsWide();
#else
bool StraysCountedWide = false;
#endif

StrayBytes StrayBytesWritten(const TextStream &stream) {
  StrayBytes strays = stream.strays;
  CountStrays(stream.buffer, stream.fill, strays);
  return strays;
}

void FlushStream(TextStream &stream) {
  ActOnConsoleBreak();
  if (stream.countsStrays)
    CountStrays(stream.buffer, stream.fill, stream.strays);
  if (stream.unnamed && stream.handle < 0)
    stream.handle = CreateUnnamedHandle(stream.name);
  if (PassesOut(stream))
    PassOut(stream, {stream.buffer, stream.fill});
  else
    WriteOutBuffer(stream);
  stream.fill = 0;
}

void WriteBytesThroughBuffer(TextStream &stream,
                             std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    if (stream.fill == STREAM_BUFFER_SIZE)
      FlushStream(stream);
    std::size_t room = STREAM_BUFFER_SIZE - stream.fill;
    std::size_t part = bytes.size() < room ? bytes.size() : room;
    std::memcpy(stream.buffer + stream.fill, bytes.data(), part);
    stream.fill += part;
    bytes = bytes.subspan(part);
  }
}
