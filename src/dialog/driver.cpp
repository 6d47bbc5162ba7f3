/*
 * Runs one conversion in strict order: the dialog sets the names and opens the streams, the
 * conversion works on them, and the report reads OutName last.
 */
#include "dialog/driver.h"

#include "convert/conversion.h"
#include "dialog/console_text.h"
#include "dialog/file_dialog.h"
#include "dialog/title_box.h"
#include "platform/console.h"
#include "platform/failure.h"

#include <string>

void RunConverter() {
  OpenConsole();
  ShowTitleScreen();
  ClearConsole();
  AskFileNames();
  // InName is final only once the dialog has accepted it.
  ReportFailuresOf(InName);
  ConvertRunFiles();
  ShowDoneReport();
  EndProcess(0);
}

void ShowTitleScreen() {
  ClearConsole();
  WriteEmptyLines(2);
  for (const std::string &line : TitleBoxLines())
    WriteIndentedLine(TITLE_BOX_INDENT, line);
  ReadConsoleLine();
}

void ShowDoneReport() {
  constexpr int REPORT_INDENT = 22;
  WriteEmptyLines(2);
  WriteConsoleText("\a");
  WriteIndentedLine(REPORT_INDENT, "D O N E");
  WriteEmptyLines(1);
  // WriteIndentedLine would end the line before the name.
  WriteConsoleText(std::string(REPORT_INDENT, ' ') + "New File is ");
  WriteConsoleName(OutName);
  WriteConsoleLineEnd();
}
