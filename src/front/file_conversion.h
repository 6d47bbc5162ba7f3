// The command line's conversion of one file, in a process of its own.
#pragma once

#include <string>

// Converts the input into the output and ends the process: status 0, or 1
// after a "verbascii: NAME: reason" report. The empty input is standard
// input, the empty output standard output; a named output appears only
// when complete. An output that is the input, by its name or once it is
// open, is refused before anything is written. Bytes that the charset does
// not define are reported once.
[[noreturn]] void ConvertFile(const std::string &input,
                              const std::string &output);

// The input's name in reports: the empty name is standard input.
std::string ShownInputName(const std::string &input);
