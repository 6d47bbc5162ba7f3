// The files of one run, shared by every step of it.
#pragma once

#include "common/text_stream.h"

#include <string>

// The names exactly as the user typed them.
extern std::string InName;
extern std::string OutName;

// The document being converted and the plain text being written.
extern TextStream InFile;
extern TextStream OutFile;
