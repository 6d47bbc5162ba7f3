#include "platform/console.h"

#include "platform/console_internal.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iconv.h>
#include <langinfo.h>
#include <string.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Console output waits here until a read, a pause or the end of the run.
std::string Pending;

// Converts CP437 program texts for a UTF-8 terminal; (iconv_t)-1 elsewhere.
iconv_t ToTerminal = reinterpret_cast<iconv_t>(-1);

volatile std::sig_atomic_t BreakPressed = 0;

// Whether the terminal itself echoed the ^C, as its mode was at the moment
// of the break: before readline takes the terminal, after it gives it back.
volatile std::sig_atomic_t BreakEchoed = 0;

// Set while a typed line is read: a break then ends the run from the
// handler itself, since the read could otherwise block on, the terminal
// having dropped the keys typed before the break.
volatile std::sig_atomic_t InTypedRead = 0;

// The terminal mode to put back when a break ends a line editor's read.
struct termios ModeBeforeRead;
volatile std::sig_atomic_t RestoreModeOnBreak = 0;

bool TerminalEchoesBreak() {
  struct termios mode;
  return tcgetattr(STDIN_FILENO, &mode) == 0 && (mode.c_lflag & ECHO) &&
         (mode.c_lflag & ECHOCTL);
}

// Only async-signal-safe calls: it runs inside the handler.
[[noreturn]] void EndReadForBreak() {
  if (RestoreModeOnBreak)
    tcsetattr(STDIN_FILENO, TCSANOW, &ModeBeforeRead);
  const char *shown = BreakEchoed ? "\n" : "^C\n";
  [[maybe_unused]] ssize_t ignored = write(STDOUT_FILENO, shown, strlen(shown));
  _exit(255);
}

void OnInterrupt(int) {
  int savedErrno = errno;
  BreakEchoed = TerminalEchoesBreak();
  BreakPressed = 1;
  if (InTypedRead)
    EndReadForBreak();
  errno = savedErrno;
}

void InstallBreakHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0; // no SA_RESTART: a blocked console read returns
  sigaction(SIGINT, &action, nullptr);
}

bool UsesUtf8() {
  std::setlocale(LC_ALL, "");
  return strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

void WriteAll(int handle, const char *bytes, std::size_t size) {
  while (size > 0) {
    ssize_t put = write(handle, bytes, size);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return; // a console that cannot be written to has no one to tell
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
}

void AppendTranslated(std::string_view cp437) {
  std::size_t start = Pending.size();
  Pending.resize(start + cp437.size() * 3);
  char *in = const_cast<char *>(cp437.data());
  std::size_t inLeft = cp437.size();
  char *out = Pending.data() + start;
  std::size_t outLeft = cp437.size() * 3;
  iconv(ToTerminal, &in, &inLeft, &out, &outLeft);
  Pending.resize(Pending.size() - outLeft);
}

int AppendTerminalByte(int byte) {
  Pending.push_back(static_cast<char>(byte));
  return byte;
}

const char *TerminalClearSequence() {
  int status;
  if (setupterm(nullptr, STDOUT_FILENO, &status) == 0) { // 0 is OK
    const char *clear = tigetstr("clear");
    if (clear != nullptr && clear != reinterpret_cast<char *>(-1))
      return clear;
  }
  return nullptr;
}

} // namespace

void OpenConsole() {
  if (UsesUtf8())
    ToTerminal = iconv_open("UTF-8", "IBM437");
  InstallBreakHandler();
}

void BeginTypedRead(bool restoreTerminal) {
  RestoreModeOnBreak =
      restoreTerminal && tcgetattr(STDIN_FILENO, &ModeBeforeRead) == 0;
  InTypedRead = 1;
  ActOnConsoleBreak(); // a break that came before the read began
}

void EndTypedRead() {
  InTypedRead = 0;
  RestoreModeOnBreak = 0;
}

void ActOnConsoleBreak() {
  if (!BreakPressed)
    return;
  Pending += BreakEchoed ? "\n" : "^C\n";
  FlushConsole();
  std::_Exit(255);
}

void EndConsoleInput() {
  Pending += '\n';
  FlushConsole();
  std::_Exit(255);
}

void WriteConsoleText(std::string_view cp437) {
  ActOnConsoleBreak();
  if (ToTerminal == reinterpret_cast<iconv_t>(-1))
    Pending += cp437;
  else
    AppendTranslated(cp437);
}

void WriteConsoleName(std::string_view typed) {
  ActOnConsoleBreak();
  Pending += typed;
}

void WriteConsoleLineEnd() { WriteConsoleText("\n"); }

void ClearConsole() {
  ActOnConsoleBreak();
  if (!isatty(STDOUT_FILENO))
    return;
  static const char *clear = TerminalClearSequence();
  if (clear != nullptr)
    tputs(clear, 1, AppendTerminalByte);
  else
    Pending += "\033[H\033[2J";
}

std::string TakeConsolePrompt() {
  std::size_t lineStart = Pending.rfind('\n');
  lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
  std::string prompt = Pending.substr(lineStart);
  Pending.resize(lineStart);
  FlushConsole();
  return prompt;
}

std::string ReadConsoleLine() {
  ActOnConsoleBreak();
  std::string line;
  bool typed = ReadTypedLine(line);
  ActOnConsoleBreak();
  if (!typed)
    EndConsoleInput();
  return line;
}

char ReadConsoleAnswer() {
  std::string line = ReadConsoleLine();
  return line.empty() ? '\n' : line.front();
}

void PauseConsole(int milliseconds) {
  ActOnConsoleBreak();
  FlushConsole();
  struct timespec rest = {milliseconds / 1000,
                          (milliseconds % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) < 0 && errno == EINTR && !BreakPressed) {
  }
}

void FlushConsole() {
  WriteAll(STDOUT_FILENO, Pending.data(), Pending.size());
  Pending.clear();
}

void EndProcess(int status) {
  FlushConsole();
  std::_Exit(status);
}
