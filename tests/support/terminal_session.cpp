/*
 * Forks a child onto a new pseudo-terminal and keeps the master end, through which keys go in and
 * output comes back. Reads append to output_, so the waiting and finishing calls both add to one
 * growing transcript. Finish reaps the child, so it comes last and is called once. The free
 * functions at the end turn such a transcript into plain lines and count their characters.
 */
#include "support/terminal_session.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

TerminalSession::TerminalSession(const ScratchDir &dir, unsigned short columns,
                                 unsigned short rows,
                                 std::vector<std::string> arguments) {
  struct winsize size = {rows, columns, 0, 0};
  child_ = forkpty(&master_, nullptr, nullptr, &size);
  if (child_ == 0) {
    // The child leaves through _exit, so it does not run exit handlers or flush stdio buffers
    // copied from the test process.
    if (chdir(dir.Path().c_str()) != 0)
      _exit(126);
    std::string program = ProgramPath();
    std::vector<char *> argv = {program.data()};
    for (std::string &word : arguments)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    char *envp[] = {const_cast<char *>("TERM=xterm"),
                    const_cast<char *>("LC_ALL=C.UTF-8"),
                    const_cast<char *>("HOME=/nonexistent"),
                    const_cast<char *>("INPUTRC=/dev/null"), nullptr};
    execve(argv[0], argv.data(), envp);
    _exit(127);
  }
}

TerminalSession::~TerminalSession() {
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0)
    close(master_);
}

void TerminalSession::Type(std::string_view keys) {
  while (!keys.empty()) {
    ssize_t put = write(master_, keys.data(), keys.size());
    if (put <= 0)
      return;
    keys.remove_prefix(static_cast<std::size_t>(put));
  }
}

bool TerminalSession::ReadSome(int timeoutMs) {
  struct pollfd ready = {master_, POLLIN, 0};
  if (poll(&ready, 1, timeoutMs) <= 0)
    return timeoutMs > 0; // nothing yet, but the terminal is open
  char buffer[4096];
  ssize_t got = read(master_, buffer, sizeof buffer);
  if (got <= 0)
    return false; // EIO: the program and its terminal are gone
  output_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

bool TerminalSession::WaitFor(std::string_view text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    // The search starts past the previous match, so waiting twice for the same text needs it to
    // appear twice.
    std::size_t found = output_.find(text, searchedTo_);
    if (found != std::string::npos) {
      searchedTo_ = found + text.size();
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline || !ReadSome(100))
      return output_.find(text, searchedTo_) != std::string::npos;
  }
}

namespace {

int StatusOf(int wait) {
  // A child killed by SIGKILL (9) gives 137.
  return WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
}

} // namespace

int TerminalSession::Finish() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int wait = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    bool open = ReadSome(50);
    // While the terminal is open this only polls; once reading has failed it blocks until the
    // child ends.
    if (waitpid(child_, &wait, open ? WNOHANG : 0) == child_) {
      // Output may still be buffered after the child exits; a zero timeout returns false once
      // nothing is left.
      while (ReadSome(0)) {
      }
      // Keeps the destructor from signalling a process id that has already been reaped.
      child_ = -1;
      return StatusOf(wait);
    }
  }
  kill(child_, SIGKILL);
  waitpid(child_, &wait, 0);
  child_ = -1;
  return StatusOf(wait);
}

bool TerminalSession::TerminalIsNormal() const {
  struct termios mode;
  return tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ICANON) &&
         (mode.c_lflag & ECHO);
}

std::vector<std::string> ScreenLines(std::string_view output) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < output.size(); ++i) {
    char byte = output[i];
    if (byte == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      // Skips '[' too, which would itself pass as a final byte. For ESC [ 1 m the scan stops on
      // 'm', and the loop's own increment steps over it.
      i += 2; // a control sequence: parameters, then a final byte
      while (i < output.size() && !(output[i] >= 0x40 && output[i] <= 0x7E))
        ++i;
    } else if (byte == '\x1b') {
      ++i; // a two-byte escape
    } else if (byte == '\n') {
      lines.emplace_back();
    } else if (byte != '\r') {
      lines.back() += byte;
    }
  }
  return lines;
}

std::size_t Columns(std::string_view line) {
  std::size_t columns = 0;
  for (unsigned char byte : line)
    columns += (byte & 0xC0) != 0x80;
  return columns;
}
