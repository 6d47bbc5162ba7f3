// Runs the built verbascii on a pseudo-terminal (TERM=xterm, a UTF-8
// locale), types keys and reads what the terminal receives.
#pragma once

#include "support/run_program.h"

#include <string>
#include <string_view>
#include <vector>

class TerminalSession {
public:
  explicit TerminalSession(const ScratchDir &dir, unsigned short columns = 80,
                           unsigned short rows = 25,
                           std::vector<std::string> arguments = {});
  ~TerminalSession();
  TerminalSession(const TerminalSession &) = delete;
  TerminalSession &operator=(const TerminalSession &) = delete;

  void Type(std::string_view keys);

  // Reads until text appears after what earlier waits found; false after
  // ten seconds without it.
  bool WaitFor(std::string_view text);

  // Reads to the end and answers the exit status (128 + signal if killed).
  int Finish();

  // True when the terminal is in its normal mode: canonical input, echo.
  bool TerminalIsNormal() const;

  // Everything the terminal received so far.
  const std::string &Output() const { return output_; }

private:
  bool ReadSome(int timeoutMs);

  int master_ = -1;
  int child_ = -1;
  std::size_t searchedTo_ = 0;
  std::string output_;
};

// The lines of terminal output with escape sequences removed, split at line
// ends; bells stay in the text.
std::vector<std::string> ScreenLines(std::string_view output);

// The number of characters (UTF-8 code points) of a line.
std::size_t Columns(std::string_view line);
