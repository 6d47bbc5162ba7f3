/*
 * Composes screen lines from console writes, keeping no state.
 */
#include "dialog/console_text.h"

#include "platform/console.h"

#include <string>

void WriteEmptyLines(int count) {
  for (int line = 0; line < count; ++line)
    WriteConsoleLineEnd();
}

void WriteIndentedLine(int indent, std::string_view cp437) {
  // A negative indent would turn into a huge string length.
  WriteConsoleText(std::string(indent, ' '));
  WriteConsoleText(cp437);
  WriteConsoleLineEnd();
}
