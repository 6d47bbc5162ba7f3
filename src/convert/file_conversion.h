// The command line's conversion of one file, in a process of its own.
#pragma once

#include <string>
#include <vector>

// What a conversion tells of the files it converted.
struct ConversionFacts {
  unsigned long long bytesIn = 0, bytesOut = 0; // the whole input; the output
  std::string sha256In, sha256Out; // lower-case hex, when digests were asked
  unsigned long long footnotes[3] = {}, bibliography[2] = {};
  std::vector<std::string> warnings; // each a line's text, after the name
  std::string otherFormat; // a file of this format, left alone, if not ""
  bool operator==(const ConversionFacts &) const = default;
};

// Converts the input into the output, from a fresh start of every piece of
// a conversion's state, so that one process can convert file after file,
// and answers what it found: with digests, the SHA-256 of the whole input
// and of the output as written. A failure ends the process with status 1
// after a "verbascii: NAME: reason" report. The empty input is standard
// input, the empty output standard output; a named output appears only
// when complete. An output that is the input, by its name or once it is
// open, is refused before anything is written. As the settings say, a
// file whose first bytes are another format's signature is left alone,
// nothing written, its facts naming the format, and a named output gets
// its input's times, as cp --preserve=timestamps gives them.
ConversionFacts ConvertFile(const std::string &input, const std::string &output,
                            bool digests);

// Reads the input only as far as it takes to tell whether it is another
// format's file that the settings leave alone (its facts then name the
// format), with digests to its end for its size and SHA-256; nothing is
// written. A failure ends the process as one of ConvertFile's does.
ConversionFacts LookAtFile(const std::string &input, bool digests);

// The problem of a file of another format, as messages give it.
std::string NotADocument(const std::string &format);

// Writes each warning as "verbascii: NAME: warning".
void ReportWarnings(const std::string &input,
                    const std::vector<std::string> &warnings);

// The input's name in reports, quoted: the empty name is standard input.
std::string ShownInputName(const std::string &input);

// The output's name in reports, quoted: the empty name is standard output.
std::string ShownOutputName(const std::string &output);
