#include "common/output_filter.h"

#include "platform/charset.h"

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

// The length of the run of bytes at the start that pass unchanged: ASCII
// other than CR, or anything but CR when no table is used. Eight bytes at
// a time while none of them needs work.
std::size_t UnchangedRun(const OutputFilter &filter,
                         std::span<const unsigned char> bytes) {
  const std::uint64_t high = filter.mapsCharset ? EVERY_BYTE(0x80) : 0;
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    std::uint64_t crs = word ^ EVERY_BYTE(CR);
    std::uint64_t crFound =
        filter.joinsLineEnds ? (crs - EVERY_BYTE(1)) & ~crs & EVERY_BYTE(0x80)
                             : 0;
    if ((word & high) | crFound)
      break;
  }
  for (; at < bytes.size(); ++at) {
    unsigned char byte = bytes[at];
    if ((byte >= 0x80 && filter.mapsCharset) ||
        (byte == CR && filter.joinsLineEnds))
      break;
  }
  return at;
}

unsigned char *PutMapped(OutputFilter &filter, unsigned char byte,
                         unsigned char *out) {
  unsigned index = byte - 0x80u;
  filter.undefinedSeen += filter.undefined[index];
  std::memcpy(out, filter.utf8[index], filter.utf8Length[index]);
  return out + filter.utf8Length[index];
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

std::size_t FilterBytes(OutputFilter &filter,
                        std::span<const unsigned char> bytes,
                        unsigned char *out) {
  unsigned char *start = out;
  if (filter.heldCr && !bytes.empty()) {
    filter.heldCr = false;
    if (bytes.front() != LF)
      *out++ = CR;
  }
  while (!bytes.empty()) {
    std::size_t run = UnchangedRun(filter, bytes);
    std::memcpy(out, bytes.data(), run);
    out += run;
    bytes = bytes.subspan(run);
    if (bytes.empty())
      break;
    unsigned char byte = bytes.front();
    bytes = bytes.subspan(1);
    if (byte != CR)
      out = PutMapped(filter, byte, out);
    else if (bytes.empty())
      filter.heldCr = true;
    else if (bytes.front() != LF)
      *out++ = CR;
  }
  return static_cast<std::size_t>(out - start);
}

std::size_t FinishFiltering(OutputFilter &filter, unsigned char *out) {
  if (!filter.heldCr)
    return 0;
  filter.heldCr = false;
  *out = CR;
  return 1;
}
