// libFuzzer target: converts a whole document, as a run does after its
// dialog, in a private directory. Every input must convert without a
// crash, a sanitizer report or a runtime error (which exits the process),
// leave no note file behind, and give an output no larger than a small
// multiple of the input.
#include "convert/conversion.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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

// The run after its dialog has accepted in.doc and out.txt.
void Convert() {
  BindStream(InFile, InName = "in.doc");
  BindStream(OutFile, OutName = "out.txt");
  if (!OpenRunFiles())
    std::abort();
  ConvertRunFiles();
}

// A footnote of 5 bytes gives a reference and an entry of twice its
// number's digits and 5 bytes more; the headings add 88 bytes.
constexpr std::uintmax_t GROWTH = 4, HEADINGS = 128;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  static bool entered = (EnterPrivateDirectory(), true);
  (void)entered;
  std::ofstream("in.doc", std::ios::binary)
      .write(reinterpret_cast<const char *>(data),
             static_cast<std::streamsize>(size));
  Convert();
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
