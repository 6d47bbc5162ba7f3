// On a terminal, typed lines come through GNU readline: file-name
// completion, recall of the lines typed earlier in this run (never saved),
// the usual editing keys. Readline leaves Ctrl-C to the console's handler,
// which puts the terminal back as it was before readline took it.
#include "platform/console_internal.h"

#include <cstdio>
#include <cstdlib>
#include <readline/history.h>
#include <readline/readline.h>
#include <unistd.h>

namespace {

// A completed file name gets no space after it: the whole line is the name.
char **CompleteFileName(const char *, int, int) {
  rl_completion_append_character = '\0';
  return nullptr; // readline goes on with its own file-name completion
}

void PrepareReadline() {
  static bool prepared = false;
  if (prepared)
    return;
  prepared = true;
  rl_catch_signals = 0;
  rl_readline_name = "verbascii";
  rl_attempted_completion_function = CompleteFileName;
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
  BeginTypedRead(true);
  char *typed = readline(prompt.c_str());
  EndTypedRead();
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
