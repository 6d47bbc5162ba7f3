// A handle's bytes read and written as they are, below every buffer and
// the writes made behind: a failure ends the run, named after the file.
#pragma once

#include <cstddef>
#include <string>

// Reads up to size bytes; 0 means the end of the file. EINTR is retried,
// after a console break is acted on.
std::size_t ReadHandle(int handle, unsigned char *buffer, std::size_t size,
                       const std::string &name);

// Writes all size bytes, carrying on after short writes; EINTR is retried.
void WriteHandle(int handle, const unsigned char *bytes, std::size_t size,
                 const std::string &name);
