#include "convert/conversion.h"

#include "convert/note_files.h"
#include "convert/scanner.h"
#include "convert/settings.h"
#include "output/output_filter.h"
#include "platform/file_system.h"

#include <algorithm>

std::string InName;
std::string OutName;
TextStream InFile;
TextStream OutFile;
bool EndedInsideCode = false;
StrayBytes RunningTextStrays;
unsigned long long BytesAfterEndMark = 0;

void StartConversionAfresh() {
  ResetStream(InFile);
  ResetStream(OutFile);
  ResetNoteStore();
  EndedInsideCode = false;
  OutFile.countsStrays = Settings.countsStrayBytes;
  RunningTextStrays = StrayBytes();
  BytesAfterEndMark = 0;
  OutFilterState = FilterState();
}

// The output's name may reach the input only once the input is open (as
// /dev/fd/3 does), and an output opened by another name may still be the
// input: both are checked before a byte of the input can be lost. A
// replacing output opens only a stand-in, and tells what it would replace.
bool OpenRunFiles() {
  OpenForReading(InFile);
  return OpenRunOutput();
}

namespace {

// OutFile's way out, as the mode's settings say: the form's escaper,
// started afresh, and the filter.
void ChooseTheWayOut() {
  const OutputForm &form = *Settings.form;
  OutFile.form = &form;
  OutFile.filter = Settings.filtered ? &Settings.filter : nullptr;
  OutFile.writesBehind = Settings.writesBehind;
  if (form.startEscaping != nullptr)
    form.startEscaping(Settings.crlfLineEnds);
}

} // namespace

bool OpenRunOutput() {
  ChooseTheWayOut();
  bool clash =
      !OutFile.replacing && NameReachesRegularFile(OutFile.name, InFile.handle);
  if (!clash) {
    OpenForWriting(OutFile);
    clash = StreamsAreOneFile(OutFile, InFile);
    if (clash)
      AbandonStream(OutFile);
  }
  if (clash) {
    CloseStream(InFile);
    return false;
  }
  EmptyStreamFile(OutFile);
  return true;
}

namespace {

// The bytes after the end mark that ended the document, 0x1A padding left
// out; the input is read to its physical end.
unsigned long long CountBytesAfterEndMark() {
  if (AtPhysicalEnd(InFile))
    return 0;
  Consume(InFile, 1);
  unsigned long long stray = 0;
  while (!AtPhysicalEnd(InFile)) {
    std::span<const unsigned char> bytes = BufferedBytes(InFile);
    stray += bytes.size() - std::count(bytes.begin(), bytes.end(), END_MARK);
    Consume(InFile, bytes.size());
  }
  return stray;
}

} // namespace

void ConvertRunFiles() {
  CreateNoteFiles();
  WriteText(OutFile, Settings.form->opening);
  ConvertDocument();
  if (Settings.countsStrayBytes) {
    RunningTextStrays = StrayBytesWritten(OutFile);
    BytesAfterEndMark = CountBytesAfterEndMark();
  }
  AppendNoteSections();
  CloseNoteFiles();
  CloseStream(InFile);
  CloseStream(OutFile);
  RemoveNoteFiles();
}
