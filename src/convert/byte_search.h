// Searches of a buffered run of bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <span>

#if defined(__SSE2__) && !defined(VERBASCII_PORTABLE)
#include <emmintrin.h>
#endif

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
// note. The bytes lie in a stream's buffer, whose padding may be read
// past their end.
inline std::size_t FindEither(std::span<const unsigned char> bytes,
                              unsigned char first, unsigned char second) {
#if defined(__SSE2__) && !defined(VERBASCII_PORTABLE)
  const __m128i firsts = _mm_set1_epi8(static_cast<char>(first));
  const __m128i seconds = _mm_set1_epi8(static_cast<char>(second));
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    __m128i block =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes.data() + at));
    unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(block, firsts), _mm_cmpeq_epi8(block, seconds))));
    if (found != 0) {
      std::size_t index =
          at + static_cast<std::size_t>(std::countr_zero(found));
      return index < bytes.size() ? index : bytes.size();
    }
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
#if defined(__SSE2__) && !defined(VERBASCII_PORTABLE)
  const __m128i stops = _mm_set1_epi8(static_cast<char>(stop));
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    __m128i block =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes.data() + at));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at), block);
    unsigned found =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, stops)));
    if (found != 0) {
      std::size_t index =
          at + static_cast<std::size_t>(std::countr_zero(found));
      return index < bytes.size() ? index : bytes.size();
    }
  }
  return bytes.size();
#else
  std::size_t length = FindByte(bytes, stop);
  std::memcpy(out, bytes.data(), length);
  return length;
#endif
}
