#include "common/output_filter.h"

#include "platform/charset.h"

#include <bit>
#include <cstdint>
#include <cstring>

OutputFilter OutFilter;

namespace {

constexpr unsigned char CR = '\r';
constexpr unsigned char LF = '\n';
constexpr char REPLACEMENT_CHARACTER[] = "\xEF\xBF\xBD"; // U+FFFD

constexpr std::uint64_t EVERY_BYTE(unsigned char byte) {
  return 0x0101010101010101ULL * byte;
}

// Marks, in the high bit of each byte of the word, the bytes that need
// work: those above 0x7F when a table is used, CR when line ends are
// joined. The lowest mark is exact; marks above it may be false.
std::uint64_t MarkedBytes(const OutputFilter &filter, std::uint64_t word) {
  std::uint64_t marks = filter.mapsCharset ? word & EVERY_BYTE(0x80) : 0;
  if (filter.joinsLineEnds) {
    std::uint64_t crs = word ^ EVERY_BYTE(CR); // a CR is now a zero byte
    marks |= (crs - EVERY_BYTE(1)) & ~crs & EVERY_BYTE(0x80);
  }
  return marks;
}

// The index in the word of the first byte that the marks point to.
std::size_t FirstMarked(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  else
    return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
}

bool NeedsWork(const OutputFilter &filter, unsigned char byte) {
  return (byte >= 0x80 && filter.mapsCharset) ||
         (byte == CR && filter.joinsLineEnds);
}

unsigned char *PutMapped(OutputFilter &filter, unsigned char byte,
                         unsigned char *out) {
  unsigned index = byte - 0x80u;
  filter.undefinedSeen += filter.undefined[index];
  std::memcpy(out, filter.utf8[index], filter.utf8Length[index]);
  return out + filter.utf8Length[index];
}

// The byte at in needs work; answers where the input goes on. A CR right
// before LF is dropped; one that ends the piece is held.
const unsigned char *DoWork(OutputFilter &filter, const unsigned char *in,
                            const unsigned char *end, unsigned char *&out) {
  if (*in != CR)
    out = PutMapped(filter, *in, out);
  else if (in + 1 == end)
    filter.heldCr = true;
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

// Eight bytes at a time while none of them needs work, each word stored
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
  while (end - in >= 8) {
    std::uint64_t word;
    std::memcpy(&word, in, 8);
    std::memcpy(out, &word, 8);
    std::uint64_t marks = MarkedBytes(filter, word);
    if (marks == 0) {
      in += 8;
      out += 8;
      continue;
    }
    std::size_t plain = FirstMarked(marks);
    out += plain;
    in = DoWork(filter, in + plain, end, out);
  }
  while (in != end)
    if (NeedsWork(filter, *in))
      in = DoWork(filter, in, end, out);
    else
      *out++ = *in++;
  return static_cast<std::size_t>(out - start);
}

std::size_t FinishFiltering(OutputFilter &filter, unsigned char *out) {
  if (!filter.heldCr)
    return 0;
  filter.heldCr = false;
  *out = CR;
  return 1;
}
