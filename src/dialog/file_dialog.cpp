#include "dialog/file_dialog.h"

#include "common/file_exists.h"
#include "convert/conversion.h"
#include "dialog/console_text.h"
#include "platform/console.h"
#include "platform/file_system.h"

#include <string>

namespace {

constexpr int PROMPT_INDENT = 6;
constexpr int NOT_FOUND_PAUSE_MS = 1500;

// Ten spaces, a double bar and the » that the user types after.
void WritePromptArrow() {
  WriteConsoleText("          \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xAF   ");
}

void AskInputName() {
  WriteEmptyLines(5);
  WriteIndentedLine(PROMPT_INDENT, "Enter name of INPUT (source) file, "
                                   "including drive designator if");
  WriteIndentedLine(PROMPT_INDENT, "file is not on the default drive");
  WriteEmptyLines(1);
  WritePromptArrow();
  InName = ReadConsoleLine();
}

void AskOutputName() {
  WriteEmptyLines(1);
  WriteIndentedLine(PROMPT_INDENT, "Enter name of OUTPUT (destination) file, "
                                   "including drive designator if");
  WriteIndentedLine(PROMPT_INDENT, "file is not on the default drive");
  WriteEmptyLines(1);
  WriteIndentedLine(PROMPT_INDENT,
                    "INPUT FILE AND OUTPUT FILE MUST HAVE DIFFERENT NAMES");
  WriteEmptyLines(2);
  WritePromptArrow();
  OutName = ReadConsoleLine();
}

// Writing the output must never truncate the input.
bool NamesAreIdentical() {
  return InName == OutName || AreSameFile(InName, OutName);
}

// An empty input name would read the document from the console itself.
bool InputFound() { return !InName.empty() && FileExists(InName); }

// An output that exists in any form is erased only with consent, even one
// that cannot be read.
bool OutputTaken() { return FileExists(OutName) || IsExistingFile(OutName); }

void ReportMissingInput() {
  WriteEmptyLines(1);
  WriteConsoleText("\a     Input File ");
  WriteConsoleName(InName);
  WriteConsoleText(" NOT FOUND!  Re-enter filenames.");
  WriteConsoleLineEnd();
  PauseConsole(NOT_FOUND_PAUSE_MS);
}

bool ErasingAgreed() {
  WriteEmptyLines(1);
  WriteConsoleText("Output File ");
  WriteConsoleName(OutName);
  WriteConsoleText(" ALREADY EXISTS!  Erase It? (Y/N)");
  WriteConsoleLineEnd();
  char answer = ReadConsoleAnswer();
  return answer == 'Y' || answer == 'y';
}

// One pass of the dialog; answers true when the names are accepted.
bool NamesAccepted() {
  ClearConsole();
  AskInputName();
  AskOutputName();
  if (NamesAreIdentical())
    return false;
  BindStream(InFile, InName);
  BindStream(OutFile, OutName);
  if (!InputFound()) {
    ReportMissingInput();
    return false;
  }
  return !OutputTaken() || ErasingAgreed();
}

} // namespace

void AskFileNames() {
  while (!NamesAccepted() || !OpenRunFiles()) {
  }
}
