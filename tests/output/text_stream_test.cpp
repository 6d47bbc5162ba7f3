// The stream's end rules and its buffering, on real files.
#include "output/text_stream.h"

#include "support/run_program.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

std::string ReadAll(TextStream &stream) {
  std::string bytes;
  while (!AtEnd(stream))
    bytes += static_cast<char>(ReadByte(stream));
  return bytes;
}

TEST(TextStream, ReadAtPhysicalEndYieldsEndMarkWithoutAdvancing) {
  ScratchDir dir;
  dir.Write("f", "ab");
  TextStream stream;
  BindStream(stream, dir.PathOf("f"));
  OpenForReading(stream);
  EXPECT_EQ(ReadByte(stream), 'a');
  EXPECT_EQ(ReadByte(stream), 'b');
  for (int again = 0; again < 3; ++again) {
    EXPECT_TRUE(AtEnd(stream));
    EXPECT_TRUE(AtPhysicalEnd(stream));
    EXPECT_EQ(ReadByte(stream), END_MARK);
  }
  CloseStream(stream);
}

TEST(TextStream, EndMarkEndsTheTextButNotTheFile) {
  ScratchDir dir;
  dir.Write("f", "a\x1A"
                 "b");
  TextStream stream;
  BindStream(stream, dir.PathOf("f"));
  OpenForReading(stream);
  EXPECT_EQ(ReadAll(stream), "a");
  EXPECT_FALSE(AtPhysicalEnd(stream));
  EXPECT_EQ(ReadByte(stream), END_MARK); // a code may read past it
  EXPECT_FALSE(AtEnd(stream));
  EXPECT_EQ(ReadByte(stream), 'b');
  EXPECT_TRUE(AtEnd(stream));
  CloseStream(stream);
}

TEST(TextStream, EmptyFileIsAtEndAtOnce) {
  ScratchDir dir;
  dir.Write("f", "");
  TextStream stream;
  BindStream(stream, dir.PathOf("f"));
  OpenForReading(stream);
  EXPECT_TRUE(AtEnd(stream));
  EXPECT_TRUE(BufferedText(stream).empty());
  CloseStream(stream);
}

// The buffered text must stop at an END_MARK wherever it falls, also when
// earlier reads went past one inside the same buffer.
TEST(TextStream, BufferedTextStopsAtEveryEndMarkAcrossBuffers) {
  ScratchDir dir;
  std::string bytes(STREAM_BUFFER_SIZE - 1, 'x');
  bytes += "\x1A"
           "y\x1A"
           "z";
  bytes += std::string(STREAM_BUFFER_SIZE, 'w') + "\x1A";
  dir.Write("f", bytes);
  TextStream stream;
  BindStream(stream, dir.PathOf("f"));
  OpenForReading(stream);
  std::vector<std::size_t> runs;
  while (!AtPhysicalEnd(stream)) {
    std::size_t run = 0;
    while (!BufferedText(stream).empty()) {
      run += BufferedText(stream).size();
      Consume(stream, BufferedText(stream).size());
    }
    runs.push_back(run);
    if (!AtPhysicalEnd(stream)) {
      EXPECT_EQ(ReadByte(stream), END_MARK);
    }
  }
  EXPECT_EQ(runs, (std::vector<std::size_t>{STREAM_BUFFER_SIZE - 1, 1,
                                            STREAM_BUFFER_SIZE + 1}));
  CloseStream(stream);
}

TEST(TextStream, WritesComeOutWholeWithCrLfLineEnds) {
  ScratchDir dir;
  TextStream stream;
  BindStream(stream, dir.PathOf("f"));
  OpenForWriting(stream);
  std::string big(3 * STREAM_BUFFER_SIZE + 5, 'q');
  WriteByte(stream, 'a');
  WriteText(stream, big);
  WriteLineEnd(stream);
  for (int i = 0; i < 3000; ++i)
    WriteByte(stream, static_cast<unsigned char>(i));
  // Reopening for reading flushes and closes what was written.
  OpenForReading(stream);
  std::string back;
  while (!AtPhysicalEnd(stream))
    back += static_cast<char>(ReadByte(stream));
  CloseStream(stream);
  std::string expected = "a" + big + "\r\n";
  for (int i = 0; i < 3000; ++i)
    expected += static_cast<char>(i);
  EXPECT_EQ(back.size(), expected.size());
  EXPECT_TRUE(back == expected);
}

TEST(TextStream, OpenNewRefusesEveryTakenName) {
  ScratchDir dir;
  dir.Write("file", "keep");
  std::filesystem::create_directory(dir.PathOf("dir"));
  std::filesystem::create_symlink(dir.PathOf("nowhere"), dir.PathOf("link"));
  for (const char *name : {"file", "dir", "link"}) {
    TextStream stream;
    BindStream(stream, dir.PathOf(name));
    EXPECT_FALSE(OpenNewForWriting(stream)) << name;
  }
  EXPECT_EQ(dir.Read("file"), "keep");
  EXPECT_FALSE(dir.Has("nowhere"));
}

} // namespace

namespace {

// The control bytes that no word processor writes, by the rule.
bool IsStrayControl(unsigned byte) {
  return (byte >= 0x01 && byte <= 0x08) || byte == 0x0B ||
         (byte >= 0x0E && byte <= 0x13) || (byte >= 0x16 && byte <= 0x19) ||
         (byte >= 0x1C && byte <= 0x1F);
}

TextStream Counted;

// Every byte value at offsets around a 64-byte step's blocks and at the
// end of what is written, with control bytes in the padding after it that
// must not count: each way of counting gives the rule's counts.
TEST(TextStream, StrayBytesAreCountedByTheirRule) {
  const bool wideRuns = StraysCountedWide;
  constexpr std::size_t SIZE = 100;
  for (bool wide : {false, wideRuns}) {
    StraysCountedWide = wide;
    for (unsigned byte = 0; byte < 256; ++byte)
      for (std::size_t at : {0, 1, 15, 16, 31, 32, 47, 63, 64, 65, 99}) {
        std::memset(Counted.buffer, 'x', SIZE);
        std::memset(Counted.buffer + SIZE, 0x01, STREAM_PADDING);
        Counted.buffer[at] = static_cast<unsigned char>(byte);
        Counted.buffer[at == 0 ? 1 : 0] = '\r'; // a line end beside it
        Counted.fill = SIZE;
        StrayBytes strays = StrayBytesWritten(Counted);
        EXPECT_EQ(strays.nuls, byte == 0 ? 1u : 0u) << byte << " at " << at;
        EXPECT_EQ(strays.controls, IsStrayControl(byte) ? 1u : 0u)
            << byte << " at " << at << (wide ? ", wide" : "");
        EXPECT_EQ(strays.all, SIZE);
      }
  }
  StraysCountedWide = wideRuns;
}

} // namespace
