// Bytes 16 at a time with SSE2, which every x86-64 has: the one place
// that says whether the block loops are built, and their few primitives.
// VERBASCII_PORTABLE builds the portable loops instead.
#pragma once

#if defined(__SSE2__) && !defined(VERBASCII_PORTABLE)
#define VERBASCII_SSE2 1

#include <bit>
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

inline constexpr std::size_t BYTE_BLOCK = 16;

// Four blocks, for copies of runs that are mostly shorter: a run that
// ends inside the first four leaves the loop at once.
inline constexpr std::size_t BYTE_QUAD = 4 * BYTE_BLOCK;

inline __m128i LoadBlock(const unsigned char *at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

inline void StoreBlock(unsigned char *at, __m128i block) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(at), block);
}

// A bit for each byte of the block, set where the byte is value.
inline unsigned Matches(__m128i block, unsigned char value) {
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(value)))));
}

// The same for bytes that are either value.
inline unsigned MatchesEither(__m128i block, unsigned char first,
                              unsigned char second) {
  __m128i firsts = _mm_set1_epi8(static_cast<char>(first));
  __m128i seconds = _mm_set1_epi8(static_cast<char>(second));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
      _mm_cmpeq_epi8(block, firsts), _mm_cmpeq_epi8(block, seconds))));
}

// A bit for each byte of the block, set where the byte is above 0x7F.
inline unsigned HighBytes(__m128i block) {
  return static_cast<unsigned>(_mm_movemask_epi8(block));
}

// Copies the four blocks read at bytes + at to out + at, and answers a bit
// for each of their 64 bytes, set where the byte is first or second.
inline std::uint64_t CopyQuadMatchingEither(const unsigned char *bytes,
                                            unsigned char *out, std::size_t at,
                                            unsigned char first,
                                            unsigned char second) {
  std::uint64_t matches = 0;
  for (std::size_t i = 0; i < BYTE_QUAD; i += BYTE_BLOCK) {
    __m128i block = LoadBlock(bytes + at + i);
    StoreBlock(out + at + i, block);
    matches |= std::uint64_t{MatchesEither(block, first, second)} << i;
  }
  return matches;
}

// The index of the first match of the block read at index at, where the
// bytes end at size: a match in the padding past them is no match.
inline std::size_t FirstMatch(std::size_t at, std::uint64_t matches,
                              std::size_t size) {
  std::size_t index = at + static_cast<std::size_t>(std::countr_zero(matches));
  return index < size ? index : size;
}

#endif
