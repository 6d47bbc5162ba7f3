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

// What a quad of running text holds: a bit for each of its 64 bytes in
// each mask.
struct QuadMarks {
  std::uint64_t opens, closes, ends; // «, », the end mark
};

// Copies the four blocks read at in to out, and answers where their code
// bytes and end marks are.
inline QuadMarks CopyQuadMarking(const unsigned char *in, unsigned char *out,
                                 unsigned char open, unsigned char close,
                                 unsigned char end) {
  QuadMarks marks{0, 0, 0};
  __m128i opens = _mm_set1_epi8(static_cast<char>(open));
  __m128i closes = _mm_set1_epi8(static_cast<char>(close));
  __m128i ends = _mm_set1_epi8(static_cast<char>(end));
  for (std::size_t i = 0; i < BYTE_QUAD; i += BYTE_BLOCK) {
    __m128i block = LoadBlock(in + i);
    StoreBlock(out + i, block);
    auto mask = [&](__m128i value) {
      return std::uint64_t{static_cast<unsigned>(
                 _mm_movemask_epi8(_mm_cmpeq_epi8(block, value)))}
             << i;
    };
    marks.opens |= mask(opens);
    marks.closes |= mask(closes);
    marks.ends |= mask(ends);
  }
  return marks;
}

// The index of the first match of the block read at index at, where the
// bytes end at size: a match in the padding past them is no match.
inline std::size_t FirstMatch(std::size_t at, std::uint64_t matches,
                              std::size_t size) {
  std::size_t index = at + static_cast<std::size_t>(std::countr_zero(matches));
  return index < size ? index : size;
}

#endif
