// Runs the built verbascii in a scratch directory, its dialog fed from a
// pipe, and tells what it showed, what it reported and what it left.
#pragma once

#include <string>
#include <string_view>
#include <sys/resource.h>
#include <vector>

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  const std::string &Path() const { return path_; }
  std::string PathOf(std::string_view name) const;
  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;
  bool Has(std::string_view name) const;
  // The names in the directory, sorted.
  std::vector<std::string> Names() const;
  // The names in any directory, sorted; none when it does not exist.
  static std::vector<std::string> NamesIn(const std::string &path);

private:
  std::string path_;
};

struct RunOptions {
  std::string dialog = {};                   // standard input: what is typed
  std::vector<std::string> arguments = {};   // after the program's name
  std::vector<std::string> environment = {}; // NAME=VALUE, added to a clean set
  std::vector<std::string> wrapper = {};     // a command to run verbascii under
  rlim_t fileSizeLimit = RLIM_INFINITY;      // RLIMIT_FSIZE of the run
  std::vector<std::string> userSwitch = {};  // setpriv arguments, to drop root
};

struct RunResult {
  int status = -1; // the exit status, or 128 + the signal that ended it
  std::string screen;
  std::string errors;
};

// The built program's path.
std::string ProgramPath();

RunResult RunIn(const ScratchDir &dir, const RunOptions &options);

// A run started but not yet waited for, so that several can run at once.
struct StartedRun {
  int pid = -1;
  std::string streams; // the directory holding its stdin, stdout, stderr
};
StartedRun StartIn(const ScratchDir &dir, const RunOptions &options);
RunResult FinishRun(const StartedRun &run);

// The dialog lines for a run: Enter on the title screen, then each line.
std::string DialogOf(const std::vector<std::string> &lines);

// The end of every output: the five section headings with no entries.
std::string EmptySections();

// Converts the document in a fresh directory through the dialog, expects
// a complete run, and answers the output file's bytes.
std::string ConvertBytes(std::string_view document);

// ConvertBytes without the trailing sections when they are all empty.
std::string RunningText(std::string_view document);

// A document of the given number of lines, each with running text and a
// footnote, about 70 bytes a line.
std::string BigDocument(std::size_t lines);

// A document of the given number of lines, each with running text and a
// footnote of series 1, about 40 bytes a line; and its output, made by
// the test without the program.
std::string LongDocument(std::size_t lines);
std::string LongDocumentOutput(std::size_t lines);

// Opens the FIFO for reading and writing (so that it never blocks and never
// ends) and writes 8 MB of a document into it, which a reader must have
// taken but for the last 64 KiB: a conversion reading it is then in the
// middle of its input. Answers the descriptor, to be closed by the caller.
int FeedFifo(const std::string &path);

// The five note files under their first names, sorted. Inline, so that
// the tables of other files' tests that use it are made after it.
inline const std::vector<std::string> NOTE_FILES = {
    "BIB1.000", "BIB2.000", "FOOT1.000", "FOOT2.000", "FOOT3.000"};

// The names with more added, sorted.
std::vector<std::string> With(std::vector<std::string> names,
                              const std::vector<std::string> &more);

// A test name from a row's description: letters and digits kept, anything
// else an underscore. For INSTANTIATE_TEST_SUITE_P over rows with `what`.
struct NameFromWhat {
  template <class Info> std::string operator()(const Info &info) const {
    return TestNameOf(info.param.what);
  }
  static std::string TestNameOf(const std::string &what);
};

// The text's lines, without their line ends.
std::vector<std::string> Lines(const std::string &text);

// What a shell command writes to standard output, such as sha256sum or jq.
std::string OutputOf(const std::string &command);

// What jq makes of every line of the file with the filter: one compact
// value per line, or its complaint.
std::string JqOf(const std::string &path, const std::string &filter);

// A test that reads the log with jq is skipped, saying so, without it.
#define REQUIRE_JQ()                                                           \
  if (OutputOf("command -v jq").empty())                                       \
  GTEST_SKIP() << "jq reads the log here: apt-get install jq"

// Bytes written as a C string with \xHH for anything unprintable, for
// failure messages.
std::string Visible(std::string_view bytes);
