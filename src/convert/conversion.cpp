#include "convert/conversion.h"

#include "common/markdown_text.h"
#include "common/output_filter.h"
#include "common/settings.h"
#include "convert/note_files.h"
#include "convert/scanner.h"
#include "platform/file_system.h"

std::string InName;
std::string OutName;
TextStream InFile;
TextStream OutFile;
bool EndedInsideCode = false;

void StartConversionAfresh() {
  ResetStream(InFile);
  ResetStream(OutFile);
  ResetNoteStore();
  EndedInsideCode = false;
  OutFilterState = FilterState();
  OutMarkdownState = MarkdownState();
  OutMarkdownState.crlf = Settings.crlfLineEnds;
}

// The output's name may reach the input only once the input is open (as
// /dev/fd/3 does), and an output opened by another name may still be the
// input: both are checked before a byte of the input can be lost. A
// replacing output opens only a stand-in, and tells what it would replace.
bool OpenRunFiles() {
  OpenForReading(InFile);
  return OpenRunOutput();
}

bool OpenRunOutput() {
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

void ConvertRunFiles() {
  CreateNoteFiles();
  ConvertDocument();
  AppendNoteSections();
  CloseNoteFiles();
  CloseStream(InFile);
  CloseStream(OutFile);
  RemoveNoteFiles();
}
