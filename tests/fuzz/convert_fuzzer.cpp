// libFuzzer target: converts a whole document, as a run does after its
// dialog, in a private directory. Every input must convert without a
// crash, a sanitizer report or a runtime error (which exits the process),
// leave no note file behind, and give an output no larger than a small
// multiple of the input. The same document through the command line's
// filter (CP437 to UTF-8, CR LF to LF) must give that output mapped by the
// filter's rule, byte for byte.
#include "common/output_filter.h"
#include "convert/conversion.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path PrivateDirectory;

void RemovePrivateDirectory() {
  std::error_code ignored;
  fs::remove_all(PrivateDirectory, ignored);
}

void EnterPrivateDirectory() {
  char pattern[] = "/tmp/verbascii-fuzz.XXXXXX";
  if (mkdtemp(pattern) == nullptr)
    std::abort();
  PrivateDirectory = pattern;
  fs::current_path(PrivateDirectory);
  std::atexit(RemovePrivateDirectory);
}

// The run after its dialog has accepted in.doc and the output's name, or
// with the filter on the output, as on the command line.
void Convert(const char *output, bool filtered) {
  StartConversionAfresh();
  BindStream(InFile, InName = "in.doc");
  BindStream(OutFile, OutName = output);
  OutFile.filtered = filtered;
  if (!OpenRunFiles())
    std::abort();
  ConvertRunFiles();
}

std::string Contents(const char *name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The filter's rule over a whole output at once.
std::string ByRule(const std::string &bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char byte = bytes[i];
    if (byte == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
      continue;
    if (byte >= 0x80)
      out.append(reinterpret_cast<const char *>(OutFilter.utf8[byte]),
                 OutFilter.utf8Length[byte]);
    else
      out += static_cast<char>(byte);
  }
  return out;
}

void CheckTheFilter() {
  Convert("filtered.txt", true);
  if (Contents("filtered.txt") != ByRule(Contents("out.txt"))) {
    std::fprintf(stderr, "the filter broke its rule\n");
    std::abort();
  }
  fs::remove("filtered.txt");
}

// A footnote of 5 bytes gives a reference and an entry of twice its
// number's digits and 5 bytes more; the headings add 88 bytes.
constexpr std::uintmax_t GROWTH = 4, HEADINGS = 128;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  static bool entered =
      (EnterPrivateDirectory(),
       SetFilterCharset(OutFilter, "CP437") || (std::abort(), false));
  (void)entered;
  OutFilter.joinsLineEnds = true;
  std::ofstream("in.doc", std::ios::binary)
      .write(reinterpret_cast<const char *>(data),
             static_cast<std::streamsize>(size));
  Convert("out.txt", false);
  CheckTheFilter();
  std::size_t files = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator("."))
    ++files;
  if (files != 2) {
    std::fprintf(stderr, "note files were left behind\n");
    std::abort();
  }
  if (fs::file_size("out.txt") > GROWTH * size + HEADINGS) {
    std::fprintf(stderr, "output of %ju bytes from %zu\n",
                 fs::file_size("out.txt"), size);
    std::abort();
  }
  return 0;
}
