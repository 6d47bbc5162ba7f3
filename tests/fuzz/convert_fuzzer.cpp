// libFuzzer target: converts a whole document, as a run does after its
// dialog, in a private directory. Every input must convert without a
// crash, a sanitizer report or a runtime error (which exits the process),
// leave no note file behind, and give an output no larger than a small
// multiple of the input. The same document as the command line converts
// it, with unnamed note slots and the filter in each of its forms (CP437
// to UTF-8 with CR LF to LF, raw with LF, CP437 with CR LF kept), must give
// that output mapped by the filter's rule, byte for byte; so must the
// document repeated past the note slots' buffers, which then spill to
// unnamed files. In the Markdown form no mark of the writers may reach the
// output: a « there is the document's own, a note's first byte. Where the wide
// pass runs, the byte-wise path must give the same output byte for byte, for
// the input made long enough for whole blocks.
#include "convert/conversion.h"
#include "convert/note_files.h"
#include "convert/settings.h"
#include "convert/wide_pass.h"
#include "formats/other_formats.h"
#include "formats/text_formats.h"
#include "output/output_forms.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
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

// The run after its dialog has accepted the input and the output's name,
// or with the filter on the output and unnamed note slots, as on the
// command line.
void Convert(const char *input, const char *output, bool commandLine) {
  StartConversionAfresh();
  Settings.noteDirectory = commandLine ? "." : "";
  BindStream(InFile, InName = input);
  BindStream(OutFile, OutName = output);
  Settings.filtered = commandLine;
  if (!OpenRunFiles())
    std::abort();
  ConvertRunFiles();
}

std::string Contents(const char *name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void Write(const char *name, const std::string &bytes) {
  std::ofstream(name, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The filter's rule over a whole output at once.
std::string ByRule(const OutputFilter &filter, const std::string &bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char byte = bytes[i];
    if (filter.joinsLineEnds && byte == '\r' && i + 1 < bytes.size() &&
        bytes[i + 1] == '\n')
      continue;
    out.append(reinterpret_cast<const char *>(filter.utf8[byte]),
               filter.utf8Length[byte]);
  }
  return out;
}

// The filter's forms, made once.
struct FilterForms {
  OutputFilter forms[3];
  FilterForms() {
    if (!SetFilterCharset(forms[0], "CP437") ||
        !SetFilterCharset(forms[1], "raw") ||
        !SetFilterCharset(forms[2], "CP437"))
      std::abort();
    forms[0].joinsLineEnds = forms[1].joinsLineEnds = true;
  }
};

const OutputFilter &FilterForm(std::size_t index) {
  static const FilterForms filters;
  return filters.forms[index % 3];
}

// The input converted as on the command line, with the given forms of the
// filter, against its conversion in the dialog.
void CheckTheCommandLine(const char *input, std::size_t firstForm,
                         std::size_t forms) {
  Convert(input, "out.txt", false);
  std::string dialog = Contents("out.txt");
  for (std::size_t index = firstForm; index < firstForm + forms; ++index) {
    const OutputFilter &form = FilterForm(index);
    Settings.filter = form;
    Convert(input, "filtered.txt", true);
    if (Contents("filtered.txt") != ByRule(form, dialog)) {
      std::fprintf(stderr, "the filter (%s, %s) broke its rule\n",
                   form.charset.c_str(), form.joinsLineEnds ? "LF" : "CR LF");
      std::abort();
    }
  }
  fs::remove("filtered.txt");
}

// The Markdown form, raw bytes and LF: the writers' marks never reach the
// output (a « there is a note's series byte, the first of its text), whose
// escapes and indentation keep it within a multiple of the
// input.
void CheckMarkdown(const char *input, std::uintmax_t size) {
  Settings.filter = FilterForm(1);
  Settings.form = FormNamed("markdown");
  Convert(input, "out.md", true);
  Settings.form = FormNamed("text");
  std::string markdown = Contents("out.md");
  fs::remove("out.md");
  for (std::size_t at = 0;
       (at = markdown.find('\xAE', at)) != std::string::npos; ++at)
    if (at < 3 || markdown.compare(at - 3, 3, "]: ") != 0) {
      std::fprintf(stderr, "a mark of the Markdown form reached its output\n");
      std::abort();
    }
  if (markdown.size() > 8 * size + 256) {
    std::fprintf(stderr, "Markdown of %zu bytes from %ju\n", markdown.size(),
                 size);
    std::abort();
  }
}

// The input converted in the dialog by the wide pass and by the byte-wise
// path alone: the same bytes.
void CheckTheBytewisePath(const char *input) {
  if (!WidePassOn)
    return;
  Convert(input, "wide.txt", false);
  WidePassOn = false;
  Convert(input, "bytewise.txt", false);
  WidePassOn = true;
  if (Contents("bytewise.txt") != Contents("wide.txt")) {
    std::fprintf(stderr, "the wide pass and the byte-wise path differ\n");
    std::abort();
  }
  fs::remove("wide.txt");
  fs::remove("bytewise.txt");
}

// The wide pass takes whole blocks of 64 bytes: a short input is checked
// as the text before its end mark, written again to fill a few blocks,
// followed by the whole input.
void CheckTheWidePass(const std::string &document) {
  if (!WidePassOn)
    return;
  std::string once = document.substr(0, document.find('\x1A'));
  std::string blocks = once.empty() ? std::string(256, 'p') : once;
  while (blocks.size() < 256)
    blocks += once;
  Write("blocks.doc", blocks + document);
  CheckTheBytewisePath("blocks.doc");
  fs::remove("blocks.doc");
}

// Notes enough to fill a slot's buffer: the document written again and
// again, each copy cut at its end mark. It costs a hundred runs of a small
// input, and so is done for one input in eight, in one form of the filter
// each, chosen by the input.
void CheckSpilledSlots(const std::string &document) {
  std::size_t hash = std::hash<std::string>{}(document);
  std::string once = document.substr(0, document.find('\x1A'));
  if (hash % 8 != 0 || once.find('\xAE') == std::string::npos)
    return;
  std::string repeated;
  while (repeated.size() < 2 * STREAM_BUFFER_SIZE)
    repeated += once;
  Write("repeated.doc", repeated);
  CheckTheCommandLine("repeated.doc", hash / 8, 1);
  CheckTheBytewisePath("repeated.doc");
  fs::remove("repeated.doc");
}

// A footnote of 5 bytes gives a reference and an entry of twice its
// number's digits and 5 bytes more; the headings add 88 bytes.
constexpr std::uintmax_t GROWTH = 4, HEADINGS = 128;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  static bool entered = (EnterPrivateDirectory(), true);
  (void)entered;
  std::string document(reinterpret_cast<const char *>(data), size);
  // The format checks read only the bytes given, whatever their offsets
  // and whatever size the file claims, with the file's end read or not.
  std::size_t endSize = size < FILE_END_BLOCK ? size : FILE_END_BLOCK;
  for (unsigned long long claimed : {size * 1ull, size / 2ull, UNKNOWN_SIZE})
    for (std::span<const std::uint8_t> end :
         {std::span<const std::uint8_t>(),
          std::span(data + size - endSize, endSize)})
      OtherFormatOf({{data, size}, claimed, end});
  Write("in.doc", document);
  CheckSpilledSlots(document);
  CheckTheCommandLine("in.doc", 0, 3);
  CheckTheWidePass(document);
  CheckMarkdown("in.doc", size);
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
