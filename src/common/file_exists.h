#pragma once

#include <string>

// True when the named file can be opened for reading; a directory is no
// file. The empty name stands for the standard stream and always exists.
// A failed open answers false; a failed close of the probe ends the run.
bool FileExists(const std::string &name);
