#include "common/output_filter.h"

#include "common/byte_blocks.h"
#include "platform/charset.h"

#include <bit>
#include <cstdint>
#include <cstring>

OutputFilter OutFilter;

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
// used, CR when line ends are joined); written tells how many bytes the
// block became. The lowest mark is exact; marks above it may be false.
// Blocks are read only while READ_AHEAD bytes are left.
#ifdef VERBASCII_SSE2

constexpr std::size_t BLOCK = BYTE_BLOCK;
constexpr std::size_t READ_AHEAD = 2 * BLOCK + 1;

// Lines end every few dozen bytes: a block with no high byte and at most
// one CR LF drops that CR here, without leaving the loop.
unsigned CopiedAndMarked(const Pass &pass, const unsigned char *in,
                         unsigned char *out, std::size_t &written) {
  __m128i bytes = LoadBlock(in);
  StoreBlock(out, bytes);
  written = BLOCK;
  unsigned high = pass.mapsCharset ? HighBytes(bytes) : 0;
  if (!pass.joinsLineEnds)
    return high;
  unsigned crlf = Matches(bytes, CR) & Matches(LoadBlock(in + 1), LF);
  if (high != 0 || (crlf & (crlf - 1)) != 0) // a lone CR is plain here
    return high | crlf;
  unsigned at = static_cast<unsigned>(std::countr_zero(crlf | 1u << BLOCK));
  StoreBlock(out + at, LoadBlock(in + at + 1));
  written -= crlf != 0;
  return 0;
}

std::size_t FirstMarked(unsigned marks) {
  return static_cast<std::size_t>(std::countr_zero(marks));
}

#else

constexpr std::size_t BLOCK = 8;
constexpr std::size_t READ_AHEAD = BLOCK;

constexpr std::uint64_t EVERY_BYTE(unsigned char byte) {
  return 0x0101010101010101ULL * byte;
}

// Marks in the high bit of each byte of the word.
std::uint64_t CopiedAndMarked(const Pass &pass, const unsigned char *in,
                              unsigned char *out, std::size_t &written) {
  std::uint64_t word;
  std::memcpy(&word, in, 8);
  std::memcpy(out, &word, 8);
  written = BLOCK;
  std::uint64_t marks = pass.mapsCharset ? word & EVERY_BYTE(0x80) : 0;
  if (pass.joinsLineEnds) {
    std::uint64_t crs = word ^ EVERY_BYTE(CR); // a CR is now a zero byte
    marks |= (crs - EVERY_BYTE(1)) & ~crs & EVERY_BYTE(0x80);
  }
  return marks;
}

std::size_t FirstMarked(std::uint64_t marks) {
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
  unsigned index = byte - 0x80u;
  pass.undefinedSeen += pass.undefined[index];
  std::memcpy(out, pass.utf8[index], MAX_FILTERED_BYTE); // room for all
  return out + pass.utf8Length[index];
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

} // namespace

bool SetFilterCharset(OutputFilter &filter, const std::string &charset) {
  filter.charset = charset;
  filter.mapsCharset = charset != "raw";
  if (!filter.mapsCharset)
    return true;
  std::string utf8[128];
  if (!Utf8OfHighBytes(charset, utf8))
    return false;
  for (unsigned index = 0; index < 128; ++index) {
    std::string mapped = utf8[index];
    filter.undefined[index] =
        mapped.empty() || mapped.size() > MAX_FILTERED_BYTE;
    if (filter.undefined[index])
      mapped = REPLACEMENT_CHARACTER;
    std::memcpy(filter.utf8[index], mapped.data(), mapped.size());
    filter.utf8Length[index] = static_cast<unsigned char>(mapped.size());
  }
  return true;
}

// A block at a time while none of its bytes needs work, each block stored
// whole as it is tested: out has the room for that (FilteredRoom).
std::size_t FilterBytes(OutputFilter &filter,
                        std::span<const unsigned char> bytes,
                        unsigned char *out) {
  unsigned char *start = out;
  const unsigned char *in = bytes.data(), *end = in + bytes.size();
  if (filter.heldCr && in != end) {
    filter.heldCr = false;
    if (*in != LF)
      *out++ = CR;
  }
  Pass pass{.utf8 = filter.utf8,
            .utf8Length = filter.utf8Length,
            .undefined = filter.undefined,
            .mapsCharset = filter.mapsCharset,
            .joinsLineEnds = filter.joinsLineEnds};
  while (static_cast<std::size_t>(end - in) >= READ_AHEAD) {
    std::size_t written;
    auto marks = CopiedAndMarked(pass, in, out, written);
    if (marks == 0) {
      in += BLOCK;
      out += written;
      continue;
    }
    std::size_t plain = FirstMarked(marks);
    out += plain;
    in = DoWork(pass, in + plain, end, out);
  }
  while (in != end)
    if (NeedsWork(pass, *in))
      in = DoWork(pass, in, end, out);
    else
      *out++ = *in++;
  filter.undefinedSeen += pass.undefinedSeen;
  filter.heldCr = filter.heldCr || pass.heldCr;
  return static_cast<std::size_t>(out - start);
}

std::size_t FinishFiltering(OutputFilter &filter, unsigned char *out) {
  if (!filter.heldCr)
    return 0;
  filter.heldCr = false;
  *out = CR;
  return 1;
}
