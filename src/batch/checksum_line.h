// A line of a checksum list as sha256sum writes it and sha256sum -c reads
// it back.
#pragma once

#include <string>
#include <string_view>

// "HEX  NAME" and a line end. A name that holds a backslash, CR or LF is
// written with those as \\, \r and \n, and the line then starts with a
// backslash, as GNU coreutils does; every other byte is kept as it is.
std::string ChecksumLine(std::string_view hex, std::string_view name);
