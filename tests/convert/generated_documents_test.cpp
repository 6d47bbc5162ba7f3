// Random documents built from known pieces (running text, formatting codes
// with and without inner codes, footnotes of every series, bibliography
// entries), each with the output its pieces must give.
#include "output/text_stream.h"
#include "support/run_program.h"

#include <gtest/gtest.h>
#include <random>

namespace {

constexpr unsigned char OPEN = 0xAE, CLOSE = 0xAF, MARK = 0x1A;

class DocumentMaker {
public:
  explicit DocumentMaker(unsigned seed) : random_(seed) {}

  void Make(std::size_t pieces) {
    for (std::size_t i = 0; i < pieces; ++i) {
      switch (Below(6)) {
      case 0:
      case 1:
        RunningText();
        break;
      case 2:
        FormattingCode();
        break;
      case 3:
      case 4:
        Footnote();
        break;
      default:
        BibEntry();
      }
    }
    if (Below(4) == 0) // a 0x1A ends the document before its physical end
      document_ += std::string(1, MARK) + "junk\xAE" + "FN1 never\xAF";
  }

  const std::string &Document() const { return document_; }

  std::string Output() const {
    static const char *HEADINGS[5] = {"Notes Series 1", "Notes Series 2",
                                      "Notes Series 3", "Bibliography #1",
                                      "Bibliography #2"};
    std::string output = running_;
    for (int slot = 0; slot < 5; ++slot) {
      std::string entries = slots_[slot].substr(0, slots_[slot].find(MARK));
      output += std::string("\r\n") + HEADINGS[slot] + "\r\n\r\n" + entries;
    }
    return output;
  }

  // The running text alone, for a check that needs no note rules.
  const std::string &Running() const { return running_; }

  // Running text up to the given length of the document.
  void PadTo(std::size_t length) {
    std::string text(length - document_.size(), 'p');
    document_ += text;
    running_ += text;
  }

  void AddFootnote() { Footnote(); }
  void AddBibEntry() { BibEntry(); }
  void AddFormattingCode() { FormattingCode(); }

  // A footnote whose text alone is longer than the given length.
  void AddLongFootnote(std::size_t length) {
    document_ += "\xAE"
                 "FN2";
    std::string text = Text(length, false, false);
    document_ += text + "\xAF";
    slots_[1] += std::to_string(counters_[1]) + text + "\r\n";
    running_ += "[" + std::to_string(counters_[1]++) + "a]";
  }

private:
  std::size_t Below(std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
  }

  // A byte of text: mostly letters, sometimes line ends, high bytes, a
  // stray close byte or an end mark where the caller allows it.
  unsigned char TextByte(bool closeAllowed, bool markAllowed) {
    for (;;) {
      std::size_t pick = Below(40);
      unsigned char byte = pick < 30   ? 'a' + Below(26)
                           : pick < 33 ? " \r\n"[Below(3)]
                           : pick < 37 ? 0x80 + Below(128)
                                       : Below(256);
      if (byte == OPEN || (byte == CLOSE && !closeAllowed) ||
          (byte == MARK && !markAllowed))
        continue;
      return byte;
    }
  }

  std::string Text(std::size_t length, bool closeAllowed, bool markAllowed) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
      text += static_cast<char>(TextByte(closeAllowed, markAllowed));
    return text;
  }

  std::size_t Length() { return Below(8) == 0 ? Below(3000) : Below(40); }

  // Text inside a code, with up to one level of inner code that the
  // output never shows. Answers the bytes that are kept.
  std::string CodeText(std::string &into) {
    std::string kept;
    for (std::size_t part = Below(3); part-- > 0;) {
      std::string text = Text(Length(), false, true);
      into += text;
      kept += text;
      if (Below(3) == 0)
        into += std::string(1, OPEN) + Text(Below(6), false, true) +
                std::string(1, CLOSE);
    }
    std::string text = Text(Below(10), false, true);
    into += text + std::string(1, CLOSE);
    return kept + text;
  }

  void RunningText() {
    std::string text = Text(Length(), true, false);
    document_ += text;
    running_ += text;
  }

  void FormattingCode() {
    document_ += static_cast<char>(OPEN);
    switch (Below(3)) {
    case 0: { // any class but F and X, its text skipped with inner codes
      unsigned char classByte;
      do
        classByte = static_cast<unsigned char>(Below(256));
      while (classByte == 'F' || classByte == 'f' || classByte == 'X' ||
             classByte == 'x');
      document_ += static_cast<char>(classByte);
      CodeText(document_);
      break;
    }
    case 1: { // F with a second byte other than N
      unsigned char second;
      do
        second = static_cast<unsigned char>(Below(256));
      while (second == 'N' || second == 'n');
      document_ +=
          std::string(Below(2) ? "F" : "f") + static_cast<char>(second);
      CodeText(document_);
      break;
    }
    default: // X with a second byte other than 5 and 6: up to the next
             // close, even when an open byte stands before it
      document_ +=
          std::string(Below(2) ? "X" : "x") + "7" + Text(Length(), false, true);
      if (Below(2))
        document_ += static_cast<char>(OPEN) + Text(Below(5), false, true);
      document_ += static_cast<char>(CLOSE);
    }
  }

  void Footnote() {
    static const unsigned char SERIES[] = {'1', '2', '3', 'a', CLOSE, OPEN};
    unsigned char series = SERIES[Below(sizeof SERIES)];
    int index = series == '2' ? 1 : series == '3' ? 2 : 0;
    std::int64_t number = counters_[index]++;
    document_ += std::string(1, OPEN) + (Below(2) ? "F" : "f") +
                 (Below(2) ? "N" : "n") + static_cast<char>(series);
    std::string entry = std::to_string(number);
    if (index == 0 && series != '1')
      entry += static_cast<char>(series);
    entry += CodeText(document_) + "\r\n";
    slots_[index] += entry;
    running_ += "[" + std::to_string(number) +
                (index == 1   ? "a]"
                 : index == 2 ? "b]"
                              : "]");
  }

  void BibEntry() {
    bool first = Below(2);
    document_ +=
        std::string(1, OPEN) + (Below(2) ? "X" : "x") + (first ? "5" : "6");
    slots_[first ? 3 : 4] += CodeText(document_) + "\r\n";
  }

  std::mt19937 random_;
  std::string document_, running_;
  std::string slots_[5];
  std::int64_t counters_[3] = {1, 1, 1};
};

TEST(GeneratedDocuments, EveryDocumentConvertsToItsPieces) {
  for (unsigned seed = 1; seed <= 250; ++seed) {
    DocumentMaker maker(seed);
    maker.Make(seed % 50);
    std::string output = ConvertBytes(maker.Document());
    ASSERT_EQ(output.size(), maker.Output().size()) << "seed " << seed;
    ASSERT_TRUE(output == maker.Output())
        << "seed " << seed << "\ndocument " << Visible(maker.Document())
        << "\nexpected " << Visible(maker.Output()) << "\nactual   "
        << Visible(output);
  }
}

// Thousands of notes, enough to fill their files' buffers several times:
// entries meet the buffers' ends at every kind of place, in the dialog's
// note files and in the command line's unnamed ones alike.
TEST(GeneratedDocuments, NotesThatFillTheirFilesBuffers) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    DocumentMaker maker(1000 + seed);
    maker.Make(4000);
    ASSERT_GT(maker.Document().size(), 2 * STREAM_BUFFER_SIZE);
    ASSERT_TRUE(ConvertBytes(maker.Document()) == maker.Output())
        << "seed " << seed;
    ScratchDir dir;
    dir.Write("in.doc", maker.Document());
    RunResult raw = RunIn(dir, {.arguments = {"--raw", "in.doc"}});
    ASSERT_TRUE(raw.screen == maker.Output()) << "--raw, seed " << seed;
  }
}

// Codes and notes that start a few bytes before each of several buffer
// boundaries, and a note longer than a buffer, convert exactly, in the
// dialog and on the command line alike.
TEST(GeneratedDocuments, PiecesStraddlingEveryBufferBoundary) {
  for (std::size_t before : {1u, 2u, 3u, 5u, 8u}) {
    DocumentMaker maker(static_cast<unsigned>(before));
    for (std::size_t boundary = 1; boundary <= 4; ++boundary) {
      maker.PadTo(boundary * STREAM_BUFFER_SIZE - before);
      maker.AddFootnote();
      maker.AddFormattingCode();
      maker.AddBibEntry();
    }
    maker.AddLongFootnote(STREAM_BUFFER_SIZE + 100);
    maker.AddFootnote();
    std::string output = ConvertBytes(maker.Document());
    ASSERT_TRUE(output == maker.Output())
        << "bytes before each boundary: " << before;
    ScratchDir dir;
    dir.Write("in.doc", maker.Document());
    RunResult raw = RunIn(dir, {.arguments = {"--raw", "in.doc"}});
    ASSERT_TRUE(raw.screen == maker.Output()) << "--raw, " << before;
  }
}

} // namespace
