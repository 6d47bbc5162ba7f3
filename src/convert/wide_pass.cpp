#include "convert/wide_pass.h"

#include "common/byte_blocks.h"
#include "common/bytes.h"
#include "convert/codes.h"
#include "output/text_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef VERBASCII_SSE2
#include <immintrin.h>

#define WIDE_TARGET                                                            \
  __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt")))

namespace {

constexpr std::size_t WIDE = 64;
static_assert(WIDE <= STREAM_PADDING);

bool ProcessorRunsWidePass() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi2");
}

// Bit k set where an odd number of the bits below k are set.
std::uint64_t ParityBelow(std::uint64_t bits) {
  std::uint64_t parity = bits;
  for (int shift = 1; shift < 64; shift *= 2)
    parity ^= parity << shift;
  return parity ^ bits;
}

// A bit for each of the 64 bytes, set where the byte is value.
WIDE_TARGET std::uint64_t Equal(__m512i bytes, char value) {
  return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(value));
}

// True for a second byte after F that makes a code other than simple.
bool SpecialSecond(unsigned char byte) {
  return IsLetter(byte, 'N') || byte == CODE_OPEN || byte == CODE_CLOSE;
}

// A bit for each of the 64 bytes at at whose code, when one opens there,
// is not simple: its class byte (at + 1 on) is X, CODE_OPEN or CODE_CLOSE,
// or F with a second byte N, CODE_OPEN or CODE_CLOSE. Bytes from end on
// may answer either way: a code they would be part of is not closed before
// end, and the pass stops at its open in both cases.
WIDE_TARGET std::uint64_t OtherCodes(const unsigned char *at,
                                     const unsigned char *end) {
  __m512i classes = _mm512_loadu_si512(at + 1);
  __m512i folded = _mm512_or_si512(classes, _mm512_set1_epi8(0x20));
  std::uint64_t marks = Equal(classes, static_cast<char>(CODE_OPEN)) |
                        Equal(classes, static_cast<char>(CODE_CLOSE));
  std::uint64_t seconds = (Equal(folded, 'n') | marks) >> 1;
  if (end - at <= static_cast<std::ptrdiff_t>(WIDE + 1) ||
      SpecialSecond(at[WIDE + 1]))
    seconds |= std::uint64_t{1} << 63;
  return Equal(folded, 'x') | marks | (Equal(folded, 'f') & seconds);
}

// The open of the code that is still open at stop: the last CODE_OPEN
// before it, as a simple code holds none.
const unsigned char *OpenBefore(const unsigned char *from,
                                const unsigned char *stop) {
  return static_cast<const unsigned char *>(
      memrchr(from, CODE_OPEN, static_cast<std::size_t>(stop - from)));
}

} // namespace

bool WidePassOn = ProcessorRunsWidePass();

WIDE_TARGET std::size_t PassSimpleCodes(const unsigned char *&in,
                                        const unsigned char *end,
                                        unsigned char *&out) {
  std::size_t codes = 0;
  const unsigned char *at = in;
  unsigned char *to = out;
  std::uint64_t inside = 0; // all ones inside a code
  for (; end - at >= static_cast<std::ptrdiff_t>(WIDE); at += WIDE) {
    __m512i bytes = _mm512_loadu_si512(at);
    std::uint64_t open = Equal(bytes, static_cast<char>(CODE_OPEN));
    std::uint64_t close = Equal(bytes, static_cast<char>(CODE_CLOSE));
    std::uint64_t marks = open | close;
    if ((marks | inside) == 0) {
      _mm512_storeu_si512(to, bytes);
      to += WIDE;
      continue;
    }
    std::uint64_t badClass = open & OtherCodes(at, end);
    std::uint64_t before = ParityBelow(marks) ^ inside; // inside, before
    std::uint64_t bad = (open & before) | (close & ~before) | badClass;
    std::uint64_t upTo = (bad - 1) & ~bad; // the bits below the first bad
    std::uint64_t keep = ~(before | open) & upTo;
    _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(keep, bytes));
    to += std::popcount(keep);
    codes += static_cast<std::size_t>(std::popcount(open & upTo));
    if (bad) {
      std::size_t stop = static_cast<std::size_t>(std::countr_zero(bad));
      // Inside a code the stop is its open, whose bytes were all dropped.
      in = (before >> stop) & 1 ? OpenBefore(in, at + stop) : at + stop;
      out = to;
      return codes;
    }
    inside = ((before >> 63) ^ (marks >> 63)) & 1 ? ~std::uint64_t{0} : 0;
  }
  // The last bytes, fewer than a block, are left to the byte-wise path.
  in = inside ? OpenBefore(in, at) : at;
  out = to;
  return codes;
}

#else

bool WidePassOn = false;

std::size_t PassSimpleCodes(const unsigned char *&, const unsigned char *,
                            unsigned char *&) {
  return 0;
}

#endif
