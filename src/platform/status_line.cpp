#include "platform/status_line.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace {

bool Shown = false;

void WriteToTerminal(const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t put = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return;
    done += static_cast<std::size_t>(put);
  }
}

// Back to the start of the line and clear it to its end.
constexpr char CLEAR_LINE[] = "\r\033[K";

} // namespace

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void ShowStatusLine(std::string_view text) {
  WriteToTerminal(CLEAR_LINE + std::string(text));
  Shown = true;
}

void EraseStatusLine() {
  if (Shown)
    WriteToTerminal(CLEAR_LINE);
  Shown = false;
}
