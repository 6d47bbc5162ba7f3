#include "output/output_filter.h"

#include "common/byte_blocks.h"
#include "platform/charset.h"

#include <bit>
#include <cstdint>
#include <cstring>

FilterState OutFilterState;

namespace {

constexpr unsigned char CR = '\r';
constexpr unsigned char LF = '\n';
constexpr char REPLACEMENT_CHARACTER[] = "\xEF\xBF\xBD"; // U+FFFD

// The filter's settings for one call, held apart from the filter itself:
// stores to the output could otherwise be its fields, to be read again.
struct Pass {
  unsigned long long undefinedSeen = 0;
  const unsigned char (*utf8)[MAX_FILTERED_BYTE];
  const unsigned char *utf8Length;
  const bool *undefined;
  bool mapsCharset, joinsLineEnds, heldCr = false;
};

// The loop's one small interface: a block of bytes is copied to out and
// its bytes that need work are marked (those above 0x7F when a table is
// used, CR when line ends are joined), unless it has done them itself;
// written tells how many bytes the block became, and lineEnds whether any
// mark may be a CR. The lowest mark is exact; marks above it may be false.
// Blocks are read only while READ_AHEAD bytes are left.
#ifdef VERBASCII_SSE2
constexpr std::size_t BLOCK = BYTE_BLOCK;
constexpr std::size_t READ_AHEAD = 2 * BLOCK + 1;
using Mask = unsigned;
#else
constexpr std::size_t BLOCK = 8;
constexpr std::size_t READ_AHEAD = BLOCK + 1;
using Mask = std::uint64_t; // marks in the high bit of each byte
#endif

struct Marked {
  Mask marks;
  std::size_t written;
  bool lineEnds;
};

#ifdef VERBASCII_SSE2

// Most blocks hold one byte that needs work or none: a CR before LF
// dropped, or a high byte through the table. That byte is done here
// without a branch, its form stored over the copy and the rest of the
// block after it (with none, past the block), and only blocks with more
// are marked. Where high bytes are rare, a block without one takes a
// shorter way, a branch that is then almost always right.
template <bool definesAll, bool highBytesRare>
[[gnu::always_inline]] inline Marked
CopiedAndMarked(Pass &pass, const unsigned char *in, unsigned char *out) {
  __m128i bytes = LoadBlock(in);
  StoreBlock(out, bytes);
  Mask high = pass.mapsCharset ? HighBytes(bytes) : 0;
  Mask crlf = pass.joinsLineEnds
                  ? Matches(bytes, CR) & Matches(LoadBlock(in + 1), LF)
                  : 0; // a lone CR is plain here
  Mask marks = high | crlf;
  if ((marks & (marks - 1)) != 0)
    return {marks, 0, crlf != 0};
  unsigned at = static_cast<unsigned>(std::countr_zero(marks | 1u << BLOCK));
  std::size_t marked = marks >> at; // one mark or none
  if (highBytesRare && high == 0) {
    StoreBlock(out + at, LoadBlock(in + at + 1));
    return {0, BLOCK - marked, false};
  }
  unsigned char byte = in[at];
  std::size_t length = (pass.utf8Length[byte] - (byte == CR)) & -marked;
  if constexpr (!definesAll)
    pass.undefinedSeen += pass.undefined[byte] & marked;
  std::memcpy(out + at, pass.utf8[byte], MAX_FILTERED_BYTE);
  StoreBlock(out + at + length, LoadBlock(in + at + 1));
  return {0, BLOCK - marked + length, false};
}

std::size_t FirstMarked(Mask marks) {
  return static_cast<std::size_t>(std::countr_zero(marks));
}

#else

constexpr Mask EVERY_BYTE(unsigned char byte) {
  return 0x0101010101010101ULL * byte;
}

template <bool, bool>
Marked CopiedAndMarked(const Pass &pass, const unsigned char *in,
                       unsigned char *out) {
  Mask word;
  std::memcpy(&word, in, 8);
  std::memcpy(out, &word, 8);
  Mask high = pass.mapsCharset ? word & EVERY_BYTE(0x80) : 0;
  if (!pass.joinsLineEnds)
    return {high, BLOCK, false};
  Mask crs = word ^ EVERY_BYTE(CR); // a CR is now a zero byte
  Mask maybeCr = (crs - EVERY_BYTE(1)) & ~crs & EVERY_BYTE(0x80);
  return {high | maybeCr, BLOCK, maybeCr != 0};
}

std::size_t FirstMarked(Mask marks) {
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  else
    return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
}

#endif

bool NeedsWork(const Pass &pass, unsigned char byte) {
  return (byte >= 0x80 && pass.mapsCharset) ||
         (byte == CR && pass.joinsLineEnds);
}

unsigned char *PutMapped(Pass &pass, unsigned char byte, unsigned char *out) {
  pass.undefinedSeen += pass.undefined[byte];
  std::memcpy(out, pass.utf8[byte], MAX_FILTERED_BYTE); // room for all
  return out + pass.utf8Length[byte];
}

// The byte at in needs work; answers where the input goes on. A CR right
// before LF is dropped; one that ends the piece is held.
const unsigned char *DoWork(Pass &pass, const unsigned char *in,
                            const unsigned char *end, unsigned char *&out) {
  if (*in != CR)
    out = PutMapped(pass, *in, out);
  else if (in + 1 == end)
    pass.heldCr = true;
  else if (in[1] != LF)
    *out++ = CR;
  return in + 1;
}

// A block with several bytes to work on, every byte through the table
// without a branch; with lineEnds, a CR before LF is stored and then
// written over. The byte after the block is read.
template <bool lineEnds, bool definesAll>
unsigned char *StepBlock(Pass &pass, const unsigned char *in,
                         unsigned char *out) {
  for (std::size_t at = 0; at < BLOCK; ++at) {
    unsigned char byte = in[at];
    if constexpr (!definesAll)
      pass.undefinedSeen += pass.undefined[byte];
    std::memcpy(out, pass.utf8[byte], MAX_FILTERED_BYTE);
    out += pass.utf8Length[byte];
    if constexpr (lineEnds)
      out -= (byte == CR) & (in[at + 1] == LF);
  }
  return out;
}

// The loop: a block at a time while CopiedAndMarked leaves no mark, each
// block stored whole as it is tested (out has the room, FilteredRoom); a
// block with one mark (only the portable loop leaves one) has that byte
// done alone, one with more goes through StepBlock.
template <bool definesAll, bool highBytesRare>
const unsigned char *FilterBlocks(Pass &pass, const unsigned char *in,
                                  const unsigned char *end,
                                  unsigned char *&out) {
  while (static_cast<std::size_t>(end - in) >= READ_AHEAD) {
    Marked block = CopiedAndMarked<definesAll, highBytesRare>(pass, in, out);
    if (block.marks == 0) {
      in += BLOCK;
      out += block.written;
    } else if ((block.marks & (block.marks - 1)) == 0) {
      std::size_t plain = FirstMarked(block.marks);
      out += plain;
      in = DoWork(pass, in + plain, end, out);
    } else {
      out = block.lineEnds ? StepBlock<true, definesAll>(pass, in, out)
                           : StepBlock<false, definesAll>(pass, in, out);
      in += BLOCK;
    }
  }
  return in;
}

const unsigned char *FilterBlocksOf(Pass &pass, bool definesAll,
                                    bool highBytesRare, const unsigned char *in,
                                    const unsigned char *end,
                                    unsigned char *&out) {
  if (definesAll)
    return highBytesRare ? FilterBlocks<true, true>(pass, in, end, out)
                         : FilterBlocks<true, false>(pass, in, end, out);
  return highBytesRare ? FilterBlocks<false, true>(pass, in, end, out)
                       : FilterBlocks<false, false>(pass, in, end, out);
}

} // namespace

bool SetFilterCharset(OutputFilter &filter, const std::string &charset) {
  filter.charset = charset;
  filter.mapsCharset = charset != "raw";
  filter.definesAll = true;
  for (unsigned byte = 0; byte < 256; ++byte) {
    filter.utf8[byte][0] = static_cast<unsigned char>(byte);
    filter.utf8Length[byte] = 1;
    filter.undefined[byte] = false;
  }
  if (!filter.mapsCharset)
    return true;
  std::string utf8[128];
  if (!Utf8OfHighBytes(charset, utf8))
    return false;
  for (unsigned index = 0; index < 128; ++index) {
    std::string mapped = utf8[index];
    bool undefined = mapped.empty() || mapped.size() > MAX_FILTERED_BYTE;
    if (undefined)
      mapped = REPLACEMENT_CHARACTER;
    std::memcpy(filter.utf8[0x80 + index], mapped.data(), mapped.size());
    filter.utf8Length[0x80 + index] = static_cast<unsigned char>(mapped.size());
    filter.undefined[0x80 + index] = undefined;
    filter.definesAll = filter.definesAll && !undefined;
  }
  return true;
}

std::size_t FilterBytes(const OutputFilter &filter, FilterState &state,
                        std::span<const unsigned char> bytes,
                        unsigned char *out) {
  unsigned char *start = out;
  const unsigned char *in = bytes.data(), *end = in + bytes.size();
  if (state.heldCr && in != end) {
    state.heldCr = false;
    if (*in != LF)
      *out++ = CR;
  }
  Pass pass{.utf8 = filter.utf8,
            .utf8Length = filter.utf8Length,
            .undefined = filter.undefined,
            .mapsCharset = filter.mapsCharset,
            .joinsLineEnds = filter.joinsLineEnds};
  in = FilterBlocksOf(pass, filter.definesAll, state.highBytesRare, in, end,
                      out);
  while (in != end)
    if (NeedsWork(pass, *in))
      in = DoWork(pass, in, end, out);
    else
      *out++ = *in++;
  state.undefinedSeen += pass.undefinedSeen;
  state.heldCr = state.heldCr || pass.heldCr;
  std::size_t made = static_cast<std::size_t>(out - start);
  state.highBytesRare = made < bytes.size() + bytes.size() / 64;
  return made;
}

bool PassesUnchanged(const OutputFilter &filter,
                     std::span<const unsigned char> bytes) {
  if (filter.joinsLineEnds)
    return false;
  if (!filter.mapsCharset)
    return true;
  std::size_t at = 0;
#ifdef VERBASCII_SSE2
  for (; at + BYTE_QUAD <= bytes.size(); at += BYTE_QUAD) {
    __m128i any = LoadBlock(&bytes[at]);
    for (std::size_t block = BYTE_BLOCK; block < BYTE_QUAD; block += BYTE_BLOCK)
      any = _mm_or_si128(any, LoadBlock(&bytes[at + block]));
    if (HighBytes(any) != 0)
      return false;
  }
#endif
  for (; at < bytes.size(); ++at)
    if (bytes[at] >= 0x80)
      return false;
  return true;
}

std::size_t FinishFiltering(FilterState &state, unsigned char *out) {
  if (!state.heldCr)
    return 0;
  state.heldCr = false;
  *out = CR;
  return 1;
}
