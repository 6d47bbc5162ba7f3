// Builds without a line editor read every line as plain input.
#include "platform/console_internal.h"

bool ReadTypedLine(std::string &line) { return ReadPlainLine(line); }
