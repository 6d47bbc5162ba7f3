// The command line's filter on the finished output: the bytes above 0x7F
// through a character set's table into UTF-8, and CR LF pairs into LF. It
// sees the output in the pieces that the stream writes, so a CR that ends
// one piece is held until the next piece tells whether LF follows.
#pragma once

#include <cstddef>
#include <span>
#include <string>

// The most bytes one input byte can become.
inline constexpr std::size_t MAX_FILTERED_BYTE = 4;

// The filter's table, made once from a character set and the line ends.
struct OutputFilter {
  std::string charset;        // the name the table was made from
  bool mapsCharset = false;   // bytes above 0x7F through the table
  bool joinsLineEnds = false; // CR LF becomes LF; a lone CR or LF stays
  // What each byte becomes: below 0x80, and above it when no table is
  // used, the byte itself.
  unsigned char utf8[256][MAX_FILTERED_BYTE] = {};
  unsigned char utf8Length[256] = {};
  bool undefined[256] = {};
  bool definesAll = true; // no byte is undefined
};

// What the filter keeps from one piece of an output to the next.
struct FilterState {
  bool heldCr = false; // the last byte seen was a CR, not yet written
  // The last piece grew by less than a 64th: a hint for the next one's
  // loop, which changes no byte.
  bool highBytesRare = true;
  unsigned long long undefinedSeen = 0;
};

// The state of the filter on OutFile's writes, started afresh for each
// conversion.
extern FilterState OutFilterState;

// Sets the filter's table from a character set that iconv knows; "raw"
// maps nothing. A byte the set does not define becomes U+FFFD and is
// counted. Answers false for a set that iconv does not know.
bool SetFilterCharset(OutputFilter &filter, const std::string &charset);

// The room that filtering size bytes needs: each may grow, a CR held from
// before comes first, and blocks are stored whole.
constexpr std::size_t FilteredRoom(std::size_t size) {
  return MAX_FILTERED_BYTE * size + 1 + 8;
}

// Filters bytes into out, which holds FilteredRoom(bytes.size()) bytes;
// answers how many it wrote.
std::size_t FilterBytes(const OutputFilter &filter, FilterState &state,
                        std::span<const unsigned char> bytes,
                        unsigned char *out);

// True when the filter writes the bytes as they are, in any state: it
// joins no line ends, and no byte is above 0x7F where a table is used.
bool PassesUnchanged(const OutputFilter &filter,
                     std::span<const unsigned char> bytes);

// Writes the CR still held at the end of the output into out (room for
// one byte); answers how many bytes it wrote.
std::size_t FinishFiltering(FilterState &state, unsigned char *out);
