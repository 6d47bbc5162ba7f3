// What the console's output side and its line readers share.
#pragma once

#include <climits>
#include <cstddef>
#include <string>

// Brackets the read of a typed line. Inside it a Ctrl-C ends the run at
// once (^C, status 255), from the signal handler, with the terminal put
// back in the mode it had at BeginTypedRead when restoreTerminal is set;
// a Ctrl-C that came before it is acted on by BeginTypedRead itself.
void BeginTypedRead(bool restoreTerminal);
void EndTypedRead();

// Ends the process for end of input on the console: a line end, status 255.
[[noreturn]] void EndConsoleInput();

// Takes the text written since the last line end out of the console buffer,
// so that a line editor can show it as its prompt; flushes the rest.
std::string TakeConsolePrompt();

// The most characters a typed line keeps: one more than the longest path
// the system opens, so that a longer line is cut to a name no file can
// have and is refused, never cut to the name of another file.
constexpr std::size_t TYPED_LINE_LIMIT = PATH_MAX;

// Reads a line from standard input, in the way the build provides: a line
// editor on a terminal where the build has one, ReadPlainLine elsewhere.
// Console output waiting to be written goes out first; a line editor shows
// the text after its last line end as its own prompt. Answers false at end
// of input.
bool ReadTypedLine(std::string &line);

// Flushes the console, then reads bytes of standard input up to LF,
// dropping a CR before it and keeping at most TYPED_LINE_LIMIT of them.
// Answers false at end of input.
bool ReadPlainLine(std::string &line);
