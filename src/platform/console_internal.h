// What the console's output side and its line readers share.
#pragma once

#include <cstddef>
#include <string>

// Acts on a pending Ctrl-C (see EndForConsoleBreak); nothing otherwise.
void ActOnConsoleBreak();

// True once Ctrl-C has been pressed.
bool ConsoleBreakPending();

// Waits until standard input can be read or Ctrl-C is pressed; answers
// false for Ctrl-C. A Ctrl-C at any moment before or during the wait ends
// it, so a break is never missed by a read that blocks.
bool AwaitConsoleInput();

// Ends the process for end of input on the console: a line end, status 255.
[[noreturn]] void EndConsoleInput();

// Takes the text written since the last line end out of the console buffer,
// so that a line editor can show it as its prompt; flushes the rest.
std::string TakeConsolePrompt();

// The most characters a typed line keeps.
constexpr std::size_t TYPED_LINE_LIMIT = 126;

// Reads a line from standard input, in the way the build provides: a line
// editor on a terminal where the build has one, ReadPlainLine elsewhere.
// Answers false at end of input.
bool ReadTypedLine(std::string &line);

// Reads bytes of standard input up to LF, dropping a CR before it and
// keeping at most TYPED_LINE_LIMIT of them. Answers false at end of input.
bool ReadPlainLine(std::string &line);

// Ends the process for Ctrl-C: ^C unless the terminal already echoed it, a
// line end, status 255.
[[noreturn]] void EndForConsoleBreak();
