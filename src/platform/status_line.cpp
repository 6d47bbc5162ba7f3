#include "platform/status_line.h"

#include "platform/failure.h"

#include <csignal>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

bool Shown = false;
std::size_t Width = 0; // 0: not read yet
volatile sig_atomic_t Resized = 1;

// Back to the start of the line and clear it to its end.
constexpr char CLEAR_LINE[] = "\r\033[K";

void OnResize(int) { Resized = 1; }

// The columns a line may fill: one less than the terminal's, since a
// terminal may wrap when the last column is written.
std::size_t LineWidth() {
  if (Resized) {
    static bool watching = false;
    if (!watching) {
      struct sigaction action {};
      action.sa_handler = OnResize;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      sigaction(SIGWINCH, &action, nullptr);
      watching = true;
    }
    Resized = 0;
    struct winsize size {};
    bool known = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col;
    Width = known ? size.ws_col - 1u : 79;
  }
  return Width;
}

} // namespace

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void ShowStatusLine(std::string_view prefix, std::string_view text) {
  std::size_t width = LineWidth();
  std::string line = CLEAR_LINE;
  if (prefix.size() + text.size() <= width)
    line += prefix;
  line += text.substr(0, width);
  WriteToStandardError(line);
  Shown = true;
}

void EraseStatusLine() {
  if (Shown)
    WriteToStandardError(CLEAR_LINE);
  Shown = false;
}
