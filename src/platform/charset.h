// Character sets, as glibc's iconv knows them.
#pragma once

#include <string>
#include <vector>

// Fills utf8 with the UTF-8 form of each byte 0x80 to 0xFF of the named
// character set; a byte the set does not define gets the empty string.
// Answers false when iconv does not know the set.
bool Utf8OfHighBytes(const std::string &charset, std::string (&utf8)[128]);

// Every name of a single-byte set among those that iconv -l lists, sorted,
// each once. A failure to run iconv ends the run with its reason.
std::vector<std::string> SingleByteCharsets();

// True when iconv reads the named set one byte per character: no byte on
// its own is the incomplete start of a longer sequence or a shift of state.
bool IsSingleByteCharset(const std::string &charset);

// True when iconv -l lists the name, in any case. A failure to run iconv
// ends the run with its reason.
bool IconvListsCharset(const std::string &charset);
