// Typed lines straight from standard input: the terminal driver's own line
// editing on a terminal, bytes up to LF from a pipe or a file.
#include "platform/console.h"
#include "platform/console_internal.h"

#include <cerrno>
#include <unistd.h>

namespace {

unsigned char InputBuffer[512];
std::size_t InputPos = 0;
std::size_t InputFill = 0;
bool InputEnded = false;

// Answers the next byte of standard input, or -1 at its end.
int NextInputByte() {
  while (InputPos == InputFill && !InputEnded) {
    ssize_t got = read(STDIN_FILENO, InputBuffer, sizeof InputBuffer);
    if (got < 0 && errno == EINTR)
      continue;
    InputEnded = got <= 0;
    InputPos = 0;
    InputFill = got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  return InputEnded && InputPos == InputFill ? -1 : InputBuffer[InputPos++];
}

// Reads bytes up to LF into line; answers false when input had ended.
bool ReadBytesOfLine(std::string &line) {
  line.clear();
  int byte;
  bool any = false;
  while ((byte = NextInputByte()) >= 0) {
    any = true;
    if (byte == '\n')
      break;
    if (line.size() < TYPED_LINE_LIMIT + 1)
      line.push_back(static_cast<char>(byte));
  }
  if (!line.empty() && line.back() == '\r' && byte == '\n')
    line.pop_back();
  if (line.size() > TYPED_LINE_LIMIT)
    line.resize(TYPED_LINE_LIMIT);
  return any;
}

} // namespace

bool ReadPlainLine(std::string &line) {
  FlushConsole();
  BeginTypedRead(false);
  bool any = ReadBytesOfLine(line);
  EndTypedRead();
  return any;
}
