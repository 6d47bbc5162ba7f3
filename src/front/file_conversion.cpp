/*
 * Converts one document through the process-wide streams InFile and OutFile and gathers what was
 * found. ConvertFile binds the names, opens the input, looks at its first bytes, and only then
 * opens the output and converts. The streams, digests and counters are shared, so a process makes
 * one conversion at a time, and the facts must be taken before the next one starts afresh.
 */
#include "front/file_conversion.h"

#include "common/other_formats.h"
#include "common/settings.h"
#include "convert/conversion.h"
#include "convert/note_files.h"
#include "platform/failure.h"
#include "platform/quoting.h"

#include <string>

namespace {

// Two empty names are standard input and standard output, not one file. Another spelling or a link
// is caught once the output is opened, by OpenRunOutput.
bool NamesAreOneFile() { return !InName.empty() && InName == OutName; }

// The streams point at these while bytes move, so they must outlive the functions that set them
// up.
Sha256 InDigest, OutDigest;
HandleFacts InFacts; // of the open input

void DigestRunFiles() {
  StartSha256(InDigest);
  StartSha256(OutDigest);
  InFile.digest = &InDigest;
  OutFile.digest = &OutDigest;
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
  // Relies on the store numbers of the three series being consecutive.
  for (int series = 0; series < 3; ++series)
    facts.footnotes[series] = NoteStore[FOOTNOTES_1 + series].entries;
  for (int list = 0; list < 2; ++list)
    facts.bibliography[list] = NoteStore[BIBLIOGRAPHY_1 + list].entries;
  // A count of 0 adds no warning; 1 gives "1 byte", 3 gives "3 bytes".
  if (unsigned long long count = OutFilterState.undefinedSeen)
    facts.warnings.push_back(
        std::to_string(count) + (count == 1 ? " byte" : " bytes") +
        " not defined in " + QuotedName(Settings.filter.charset) +
        " became U+FFFD");
  if (EndedInsideCode)
    facts.warnings.push_back("the document ends inside a code");
  return facts;
}

} // namespace

std::string NotADocument(const std::string &format) {
  return "not a Verbatile document (" + format + "); not converted";
}

namespace {

// The fresh start comes first so that it cannot undo the bindings, and the name for failure
// reports is set before anything is opened.
void BindRunFiles(const std::string &input, const std::string &output,
                  bool digests) {
  StartConversionAfresh();
  ReportFailuresOf(ShownInputName(input));
  BindStream(InFile, InName = input);
  BindStream(OutFile, OutName = output);
  OutFile.filtered = Settings.filtered || Settings.form->escapesText;
  OutFile.replacing = !OutName.empty();
  if (digests)
    DigestRunFiles();
}

// Opens the input, its size and times taken before a read moves them: a
// read that reaches the size is the last.
void OpenInput() {
  OpenForReading(InFile);
  InFacts = FactsOfHandle(InFile.handle, InFile.name);
  unsigned long long size = InFacts.facts.size;
  // Size 0 is not trusted as the end: files under /proc report 0 and still have content.
  if (size != UNKNOWN_SIZE && size != 0)
    InFile.movedAtEnd = InFile.moved + size;
  if (Settings.keepInputTimes && OutFile.replacing)
    OutFile.times = &InFacts.times;
}

} // namespace

ConversionFacts ConvertFile(const std::string &input, const std::string &output,
                            bool digests) {
  BindRunFiles(input, output, digests);
  if (NamesAreOneFile())
    FailWithMessage(ShownInputName(InName), "input file is output file");
  OpenInput();
  std::string_view format =
      OtherFormatOf({BufferedBytes(InFile), InFacts.facts.size}); // a read
  if (!format.empty() && !Settings.convertOtherFormats) {         // left alone
    // Nothing has been opened for output yet, so an existing output stays as it was.
    InFile.digest = nullptr;
    CloseStream(InFile);
    ConversionFacts facts;
    facts.otherFormat = format;
    return facts;
  }
  if (!OpenRunOutput())
    FailWithMessage(ShownInputName(InName), "input file is output file");
  ConvertRunFiles();
  return FactsOfRun(digests);
}

void ReportWarnings(const std::string &input,
                    const std::vector<std::string> &warnings) {
  for (const std::string &warning : warnings)
    WarnUser(ShownInputName(input) + ": " + warning);
}

std::string ShownInputName(const std::string &input) {
  return input.empty() ? "standard input" : QuotedName(input);
}
