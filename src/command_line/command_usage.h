// What the command line says of itself, and the checks that its options
// go together.
#pragma once

#include "command_line/command_options.h"

#include <string>
#include <string_view>

// The text of --help: the forms of the command, every option, the exit
// statuses.
std::string HelpText();

// The text of --version.
extern const std::string_view VERSION_TEXT;

// Ends the run as a usage error, naming the problem, when the options do
// not go together (-o with -d, -n without -d, no FILE...).
void CheckOptions(const CommandOptions &options);

// True when the text goes to standard output: no -d, and no -o or -o -,
// as it is to pandoc and curl.
bool TextGoesToStandardOutput(const CommandOptions &options);
