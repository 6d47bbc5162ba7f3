// The command line's conversion of one file, in a process of its own.
#pragma once

#include <string>

// Converts the input into the output, from a fresh start of every piece of
// a conversion's state, so that one process can convert file after file. A
// failure ends the process with status 1 after a "verbascii: NAME: reason"
// report. The empty input is standard
// input, the empty output standard output; a named output appears only
// when complete. An output that is the input, by its name or once it is
// open, is refused before anything is written. Bytes that the charset does
// not define are reported once.
void ConvertFile(const std::string &input, const std::string &output);

// The input's name in reports, quoted: the empty name is standard input.
std::string ShownInputName(const std::string &input);
