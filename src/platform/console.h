// The console: program texts out, typed lines in, and the console break.
// A Ctrl-C sets a flag; the next console call acts on it by showing ^C and a
// line end and ending the process with status 255, closing no file. End of
// input on the console ends the process the same way without the ^C.
#pragma once

#include <string>
#include <string_view>

// Prepares the console: locale, character set and the Ctrl-C handler.
void OpenConsole();

// Writes a program text in code page 437; on a UTF-8 terminal its bytes
// above 0x7F show as their CP437 characters. 0x07 sounds the bell.
void WriteConsoleText(std::string_view cp437);

// Writes a name as the user typed it, untranslated.
void WriteConsoleName(std::string_view typed);

// Ends a console line.
void WriteConsoleLineEnd();

// Clears a terminal and puts the cursor top left; writes nothing elsewhere.
void ClearConsole();

// Reads one typed line, without its line end, of at most 126 characters;
// the rest of a longer line is discarded.
std::string ReadConsoleLine();

// Reads one line and answers its first byte, or '\n' for an empty line.
char ReadConsoleAnswer();

// Waits for the given number of milliseconds.
void PauseConsole(int milliseconds);

// Acts on a pending Ctrl-C: ^C unless the terminal already echoed it, a
// line end, status 255, closing no file. Nothing otherwise, and nothing
// before OpenConsole.
void ActOnConsoleBreak();

// Sends what has been written to the console on its way.
void FlushConsole();

// Flushes the console and ends the process with the given status.
[[noreturn]] void EndProcess(int status);
