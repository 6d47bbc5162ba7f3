// On a terminal, typed lines come through GNU readline: file-name
// completion, recall of the lines typed earlier in this run (never saved),
// the usual editing keys. Readline leaves Ctrl-C to the console's handler.
#include "platform/console_internal.h"

#include <cstdio>
#include <cstdlib>
#include <readline/history.h>
#include <readline/readline.h>
#include <unistd.h>

namespace {

// Readline calls this when a signal interrupts its read: a Ctrl-C ends the
// run at once, with the terminal back in its normal mode. Readline had
// echo off, so the ^C is shown by us.
int OnReadlineSignal() {
  if (ConsoleBreakPending()) {
    rl_free_line_state();
    rl_cleanup_after_signal();
    EndForConsoleBreak(false);
  }
  return 0;
}

void PrepareReadline() {
  static bool prepared = false;
  if (prepared)
    return;
  prepared = true;
  rl_catch_signals = 0;
  rl_readline_name = "verbascii";
  rl_signal_event_hook = OnReadlineSignal;
  rl_initialize();
  rl_variable_bind("enable-bracketed-paste", "off");
  using_history();
}

bool OnTerminal() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

} // namespace

bool ReadTypedLine(std::string &line) {
  if (!OnTerminal())
    return ReadPlainLine(line);
  PrepareReadline();
  std::string prompt = TakeConsolePrompt();
  char *typed = readline(prompt.c_str());
  if (typed == nullptr)
    return false;
  line = typed;
  std::free(typed);
  if (line.size() > TYPED_LINE_LIMIT)
    line.resize(TYPED_LINE_LIMIT);
  if (!line.empty())
    add_history(line.c_str());
  return true;
}
