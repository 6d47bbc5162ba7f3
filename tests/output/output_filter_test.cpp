// The output filter against the plain rule, byte by byte: bytes above 0x7F
// through the table, CR LF into LF, a lone CR or LF kept, whatever the
// pieces the output is flushed in.
#include "output/output_filter.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// The rule itself, over the whole output at once.
std::string Reference(const OutputFilter &filter, const std::string &bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char byte = bytes[i];
    if (filter.joinsLineEnds && byte == '\r' && i + 1 < bytes.size() &&
        bytes[i + 1] == '\n')
      continue;
    if (filter.mapsCharset && byte >= 0x80)
      out.append(reinterpret_cast<const char *>(filter.utf8[byte]),
                 filter.utf8Length[byte]);
    else
      out += static_cast<char>(byte);
  }
  return out;
}

// The filter as the stream uses it: piece after piece, then the end.
std::string InPieces(const OutputFilter &filter, FilterState &state,
                     const std::string &bytes,
                     const std::vector<std::size_t> &cuts) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    std::vector<unsigned char> room(FilteredRoom(cut - from));
    std::size_t made = FilterBytes(
        filter, state,
        {reinterpret_cast<const unsigned char *>(bytes.data()) + from,
         cut - from},
        room.data());
    out.append(reinterpret_cast<char *>(room.data()), made);
    from = cut;
  }
  unsigned char last = 0;
  if (FinishFiltering(state, &last))
    out += static_cast<char>(last);
  return out;
}

// The four modes: CP437's table or none, line ends joined or kept.
OutputFilter FilterOfMode(int mode) {
  OutputFilter filter;
  EXPECT_TRUE(SetFilterCharset(filter, mode < 2 ? "CP437" : "raw"));
  filter.joinsLineEnds = mode % 2 == 0;
  return filter;
}

// Bytes of a mix: line ends, letters and high bytes from none to nearly
// all, as in prose, European prose and line art; pieces of any length, so
// that a piece's ending and the loop it chooses vary as well.
TEST(OutputFilter, AgreesWithTheRuleInAnyPieces) {
  std::mt19937 random(7);
  const char *charsets[] = {"CP437", "CP864", "raw"};
  const unsigned highPercents[] = {0, 5, 20, 50, 80, 100};
  for (int round = 0; round < 1200; ++round) {
    OutputFilter filter;
    ASSERT_TRUE(SetFilterCharset(filter, charsets[round % 3]));
    filter.joinsLineEnds = round % 2 == 0;
    unsigned highPercent = highPercents[round / 2 % 6];
    std::string bytes;
    std::size_t size = random() % 600;
    for (std::size_t i = 0; i < size; ++i) {
      unsigned pick = random() % 100;
      bytes += pick < highPercent ? static_cast<char>(0x80 + random() % 128)
               : pick % 5 == 0    ? '\r'
               : pick % 5 == 1    ? '\n'
                                  : static_cast<char>('a' + random() % 26);
    }
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < size;) {
      at = std::min(size, at + 1 + random() % 240);
      cuts.push_back(at);
    }
    FilterState state;
    ASSERT_EQ(InPieces(filter, state, bytes, cuts), Reference(filter, bytes))
        << "round " << round << ", " << charsets[round % 3] << ", "
        << highPercent << "% high";
    unsigned long long undefined = 0;
    for (unsigned char byte : bytes)
      undefined += filter.mapsCharset && filter.undefined[byte];
    ASSERT_EQ(state.undefinedSeen, undefined) << "round " << round;
  }
}

// Every byte value at every place of the first blocks, in every mode: alone
// among letters, before LF, and at the end of a piece (a CR there is held
// for the next). The filter takes blocks of 8 or 16 bytes while 8 or 33 are
// left; 48 places in 96 bytes cross every kind of boundary.
TEST(OutputFilter, EveryByteAtEveryPlaceOfABlock) {
  for (int mode = 0; mode < 4; ++mode) {
    OutputFilter filter = FilterOfMode(mode);
    for (std::size_t place = 0; place < 48; ++place)
      for (int value = 0; value < 256; ++value)
        for (bool lf : {false, true}) {
          std::string bytes(96, 'a');
          bytes[place] = static_cast<char>(value);
          if (lf)
            bytes[place + 1] = '\n';
          std::string wanted = Reference(filter, bytes);
          FilterState whole, cut;
          ASSERT_EQ(InPieces(filter, whole, bytes, {bytes.size()}), wanted)
              << "mode " << mode << ", byte " << value << " at " << place;
          ASSERT_EQ(InPieces(filter, cut, bytes, {place + 1, bytes.size()}),
                    wanted)
              << "mode " << mode << ", byte " << value << " ending a piece at "
              << place;
        }
  }
}

// The way around the filter is taken only by bytes the filter leaves as
// they are, and, where it joins no line ends, by all of them: every byte
// value at every place of a whole step of blocks and of the bytes after.
TEST(OutputFilter, PassesUnchangedOnlyWhatItLeavesAsItIs) {
  for (int mode = 0; mode < 4; ++mode) {
    OutputFilter filter = FilterOfMode(mode);
    for (std::size_t place = 0; place < 96; ++place)
      for (int value = 0; value < 256; ++value) {
        std::string bytes(96, 'a');
        bytes[place] = static_cast<char>(value);
        bool unchanged = Reference(filter, bytes) == bytes;
        bool passes = PassesUnchanged(
            filter, {reinterpret_cast<const unsigned char *>(bytes.data()),
                     bytes.size()});
        ASSERT_TRUE(!passes || unchanged)
            << "mode " << mode << ", byte " << value << " at " << place;
        if (!filter.joinsLineEnds) {
          ASSERT_EQ(passes, unchanged)
              << "mode " << mode << ", byte " << value << " at " << place;
        }
      }
  }
}

TEST(OutputFilter, CountsUndefinedBytesAndKnowsNoUnknownSet) {
  OutputFilter filter;
  ASSERT_TRUE(SetFilterCharset(filter, "CP864"));
  std::string bytes = "\xA6x\xFF\xA7";
  FilterState state;
  std::string out = InPieces(filter, state, bytes, {1, 4});
  EXPECT_EQ(out, "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(state.undefinedSeen, 3u);
  OutputFilter unknown;
  EXPECT_FALSE(SetFilterCharset(unknown, "NO-SUCH-SET"));
}

// After a piece of many high bytes the loop does a block's one high byte in
// line, also where the block has none: the byte after it is then counted
// by its own block alone.
TEST(OutputFilter, CountsAnUndefinedByteOnceAfterAPieceOfHighBytes) {
  OutputFilter filter;
  ASSERT_TRUE(SetFilterCharset(filter, "CP864"));
  std::string defined, undefined;
  for (int byte = 0x80; byte < 0x100; ++byte)
    (filter.undefined[byte] ? undefined : defined) += static_cast<char>(byte);
  ASSERT_FALSE(defined.empty() || undefined.empty());
  std::string plain(16, 'a');
  std::string bytes =
      std::string(64, defined[0]) + plain + undefined[0] + plain + plain;
  FilterState state;
  InPieces(filter, state, bytes, {64, bytes.size()});
  EXPECT_EQ(state.undefinedSeen, 1u);
}

} // namespace
