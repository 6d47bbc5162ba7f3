// Small files of other formats, each made here field by field from the
// format's own layout, as its program would write the first bytes.
#pragma once

#include <string>
#include <vector>

struct FormatFixture {
  const char *name;   // a file name of the time
  std::string bytes;  // the whole file
  const char *format; // what the program calls it
  // A word that file(1) gives for it, "" where file(1) does not know it.
  const char *fileSays;
};

// Every fixture, one or more for each format the program tells.
std::vector<FormatFixture> FormatFixtures();
