// Searches of a buffered run of bytes.
#pragma once

#include "common/byte_blocks.h"
#include "output/text_stream.h"

#include <cstddef>
#include <cstring>
#include <span>

// The index of the first byte equal to wanted, or the size when none is.
// For runs of any length.
inline std::size_t FindByte(std::span<const unsigned char> bytes,
                            unsigned char wanted) {
  const void *found = std::memchr(bytes.data(), wanted, bytes.size());
  return found ? static_cast<const unsigned char *>(found) - bytes.data()
               : bytes.size();
}

// The index of the first byte that is either first or second, or the
// size of bytes when there is none: one pass, for the short runs of a
// code. The bytes lie in a stream's buffer, whose padding may be read
// past their end.
inline std::size_t FindEither(std::span<const unsigned char> bytes,
                              unsigned char first, unsigned char second) {
#ifdef VERBASCII_SSE2
  for (std::size_t at = 0; at < bytes.size(); at += BYTE_BLOCK) {
    __m128i block = LoadBlock(bytes.data() + at);
    if (unsigned found = MatchesEither(block, first, second))
      return FirstMatch(at, found, bytes.size());
  }
  return bytes.size();
#else
  return FindByte(bytes.first(FindByte(bytes, first)), second);
#endif
}

// Copies bytes to out up to the first that is stop, and answers how many
// it copied: all of them when none is stop. One pass, whole blocks: the
// bytes lie in a stream's buffer, and out has a stream buffer's padding
// past the room for them.
inline std::size_t CopyUpTo(std::span<const unsigned char> bytes,
                            unsigned char stop, unsigned char *out) {
#ifdef VERBASCII_SSE2
  for (std::size_t at = 0; at < bytes.size(); at += BYTE_BLOCK) {
    __m128i block = LoadBlock(bytes.data() + at);
    StoreBlock(out + at, block);
    if (unsigned found = Matches(block, stop))
      return FirstMatch(at, found, bytes.size());
  }
  return bytes.size();
#else
  std::size_t length = FindByte(bytes, stop);
  std::memcpy(out, bytes.data(), length);
  return length;
#endif
}

// CopyUpTo for either of two stop bytes: copies bytes to out up to the
// first that is first or second, and answers how many it copied. Four
// blocks at a step, for the short runs of a note's text: up to 63 bytes
// past the bytes and past out are read and stored, a stream's padding.
inline std::size_t CopyUpToEither(std::span<const unsigned char> bytes,
                                  unsigned char first, unsigned char second,
                                  unsigned char *out) {
#ifdef VERBASCII_SSE2
  static_assert(BYTE_QUAD <= STREAM_PADDING);
  for (std::size_t at = 0; at < bytes.size(); at += BYTE_QUAD)
    if (std::uint64_t found =
            CopyQuadMatchingEither(bytes.data(), out, at, first, second))
      return FirstMatch(at, found, bytes.size());
  return bytes.size();
#else
  std::size_t length = FindEither(bytes, first, second);
  std::memcpy(out, bytes.data(), length);
  return length;
#endif
}
