#include "convert/file_conversion.h"

#include "convert/conversion.h"
#include "convert/note_files.h"
#include "convert/settings.h"
#include "formats/other_formats.h"
#include "formats/text_formats.h"
#include "platform/failure.h"
#include "platform/quoting.h"

#include <algorithm>
#include <string>

namespace {

bool NamesAreOneFile() { return !InName.empty() && InName == OutName; }

Sha256 InDigest, OutDigest;
HandleFacts InFacts; // of the open input

void DigestRunFiles() {
  StartSha256(InDigest);
  StartSha256(OutDigest);
  InFile.digest = &InDigest;
  OutFile.digest = &OutDigest;
}

// "1 byte", "2 bytes".
std::string Counted(unsigned long long count, const std::string &thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// A program (a .COM file has no signature) shows in control bytes that no
// word processor writes: at least 8 of them, and 1 in 200 of the text's
// bytes, so that a stray one in a long document is not warned of.
bool ControlsSayAProgram(const StrayBytes &strays) {
  return strays.controls >= 8 && strays.controls * 200 >= strays.all;
}

// What the conversion just made found, from its files and counters.
ConversionFacts FactsOfRun(bool digests) {
  ConversionFacts facts;
  facts.bytesIn = InFile.moved;
  facts.bytesOut = OutFile.moved;
  if (digests) {
    facts.sha256In = FinishSha256(InDigest);
    facts.sha256Out = FinishSha256(OutDigest);
  }
  for (int series = 0; series < 3; ++series)
    facts.footnotes[series] = NoteStore[FOOTNOTES_1 + series].entries;
  for (int list = 0; list < 2; ++list)
    facts.bibliography[list] = NoteStore[BIBLIOGRAPHY_1 + list].entries;
  if (unsigned long long count = OutFilterState.undefinedSeen)
    facts.warnings.push_back(Counted(count, "byte") + " not defined in " +
                             QuotedName(Settings.filter.charset) +
                             " became U+FFFD");
  if (EndedInsideCode)
    facts.warnings.push_back("the document ends inside a code");
  if (RunningTextStrays.nuls != 0)
    facts.warnings.push_back(Counted(RunningTextStrays.nuls, "NUL byte") +
                             " in the running text");
  if (ControlsSayAProgram(RunningTextStrays))
    facts.warnings.push_back(
        Counted(RunningTextStrays.controls, "control byte") +
        " in the running text, as in a program");
  if (BytesAfterEndMark != 0)
    facts.warnings.push_back(
        Counted(BytesAfterEndMark, "byte") + " after the end mark " +
        (BytesAfterEndMark == 1 ? "was" : "were") + " not converted");
  return facts;
}

} // namespace

std::string NotADocument(const std::string &format) {
  return "not a Verbatile document (" + format + "); not converted";
}

namespace {

void BindRunFiles(const std::string &input, const std::string &output,
                  bool digests) {
  StartConversionAfresh();
  ReportFailuresOf(ShownInputName(input));
  BindStream(InFile, InName = input);
  BindStream(OutFile, OutName = output);
  OutFile.replacing = !OutName.empty();
  if (digests)
    DigestRunFiles();
}

// Opens the input, its size and times taken before a read moves them: a
// read that reaches the size is the last.
void OpenInput() {
  OpenForReading(InFile);
  InFacts = FactsOfHandle(InFile.handle, InFile.name);
  InFile.identity = InFacts.facts.identity;
  unsigned long long size = InFacts.facts.size;
  if (size != UNKNOWN_SIZE && size != 0)
    InFile.movedAtEnd = InFile.moved + size;
  if (Settings.keepInputTimes && OutFile.replacing)
    OutFile.times = &InFacts.times;
}

// The input's last bytes: in its first block when that holds it whole,
// else read from the file.
std::span<const unsigned char> EndOfInput(const FileStart &start,
                                          std::span<unsigned char> room) {
  if (start.size <= start.bytes.size())
    return start.bytes.last(std::min<std::size_t>(start.size, room.size()));
  return room.first(ReadFileEnd(InFile.handle, start.size, room, InFile.name));
}

// Opens the input and reads its first block, and its last where a format's
// proof lies there: the format of another format's file that is left
// alone, else "".
std::string_view OpenAndTellFormat() {
  OpenInput();
  if (Settings.convertOtherFormats)
    return "";
  FileStart start{BufferedBytes(InFile), InFacts.facts.size, {}};
  unsigned char end[FILE_END_BLOCK];
  if (ProofLiesAtTheEnd(start) && start.size != UNKNOWN_SIZE)
    start.end = EndOfInput(start, end);
  return OtherFormatOf(start);
}

// The facts of an input read and not converted: a digested input is read
// to its end first.
ConversionFacts FactsOfInputAlone(std::string_view format, bool digests) {
  CloseStream(InFile);
  ConversionFacts facts;
  facts.otherFormat = format;
  if (digests) {
    facts.bytesIn = InFile.moved;
    facts.sha256In = FinishSha256(InDigest);
  }
  return facts;
}

} // namespace

ConversionFacts ConvertFile(const std::string &input, const std::string &output,
                            bool digests) {
  BindRunFiles(input, output, digests);
  if (NamesAreOneFile())
    FailWithMessage(ShownInputName(InName), "input file is output file");
  if (std::string_view format = OpenAndTellFormat(); !format.empty())
    return FactsOfInputAlone(format, digests);
  if (!OpenRunOutput())
    FailWithMessage(ShownInputName(InName), "input file is output file");
  ConvertRunFiles();
  return FactsOfRun(digests);
}

ConversionFacts LookAtFile(const std::string &input, bool digests) {
  BindRunFiles(input, "", digests);
  std::string_view format = OpenAndTellFormat();
  return FactsOfInputAlone(format, digests);
}

void ReportWarnings(const std::string &input,
                    const std::vector<std::string> &warnings) {
  for (const std::string &warning : warnings)
    WarnUser(ShownInputName(input) + ": " + warning);
}

std::string ShownInputName(const std::string &input) {
  return input.empty() ? "standard input" : QuotedName(input);
}

std::string ShownOutputName(const std::string &output) {
  return output.empty() ? "standard output" : QuotedName(output);
}
