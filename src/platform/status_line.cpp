#include "platform/status_line.h"

#include "platform/failure.h"

#include <string>
#include <unistd.h>

namespace {

bool Shown = false;

// Back to the start of the line and clear it to its end.
constexpr char CLEAR_LINE[] = "\r\033[K";

} // namespace

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void ShowStatusLine(std::string_view text) {
  WriteToStandardError(CLEAR_LINE + std::string(text));
  Shown = true;
}

void EraseStatusLine() {
  if (Shown)
    WriteToStandardError(CLEAR_LINE);
  Shown = false;
}
