/*
 * Runs the built program in throwaway directories and gathers what came of it, along with the
 * documents and expected texts the tests compare. A run goes through StartIn, which puts the
 * dialog in a file and forks, then StartChild, which sets up the process and execs, then
 * FinishRun, which waits and reads the captured streams back. Standard input, output and error are
 * regular files in a directory apart from the scratch one, so they don't show up among the names a
 * test checks. ConvertBytes and RunningText build on that path.
 */
#include "support/run_program.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  // mkdtemp overwrites the six X's in place, so the string must be writable, and it holds the real
  // path afterwards.
  std::string pattern = (fs::temp_directory_path() / "verbascii.XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  chmod(path_.c_str(), 0777); // runs as an unprivileged user work here too
}

// A directory its owner can't write to would keep its entries, so the owner's rights come back
// before the removal. Errors go to a code because a destructor must not throw.
ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string ScratchDir::PathOf(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void ScratchDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream file(PathOf(name), std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened reads as an empty string; Has tells a missing file from an empty
// one.
std::string ScratchDir::Read(std::string_view name) const {
  std::ifstream file(PathOf(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The link itself is looked at, not its target, so a dangling symbolic link counts as present.
bool ScratchDir::Has(std::string_view name) const {
  std::error_code ignored;
  return fs::symlink_status(PathOf(name), ignored).type() !=
         fs::file_type::not_found;
}

std::vector<std::string> ScratchDir::Names() const { return NamesIn(path_); }

std::vector<std::string> ScratchDir::NamesIn(const std::string &path) {
  std::vector<std::string> names;
  std::error_code missing;
  for (const auto &entry : fs::directory_iterator(path, missing))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ProgramPath() { return VERBASCII_PATH; }

namespace {

std::string ReadWhole(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Runs in the forked child and ends in exec or _exit, which skips the exit handlers and stream
// buffers inherited from the test process.
[[noreturn]] void StartChild(const ScratchDir &dir, const RunOptions &options,
                             const std::string &program, const std::string &in,
                             const std::string &out, const std::string &err) {
  int input = open(in.c_str(), O_RDONLY);
  int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  dup2(input, 0);
  dup2(output, 1);
  dup2(errors, 2);
  close_range(3, ~0U,
              0); // the program starts with 0 to 2 alone, as from a shell
  if (chdir(dir.Path().c_str()) != 0)
    _exit(126);
  struct rlimit limit = {options.fileSizeLimit, options.fileSizeLimit};
  setrlimit(RLIMIT_FSIZE, &limit);
  // Ignored signals and a pending alarm both survive exec, so these settings hold for the command
  // started below.
  signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG
  alarm(60);                // a run that hangs is ended, and its test fails
  // The words nest from the outside in: a userSwitch of --reuid=65534, a wrapper of strace -f and
  // the argument in.doc give setpriv --reuid=65534 strace -f, the program, in.doc.
  std::vector<std::string> words = options.userSwitch;
  if (!words.empty())
    words.insert(words.begin(), "setpriv");
  words.insert(words.end(), options.wrapper.begin(), options.wrapper.end());
  words.push_back(program);
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  // The pointers lead into words, which must not change from here on.
  std::vector<char *> argv;
  for (auto &word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = options.environment;
  for (std::string fallback : {"PATH=/usr/bin:/bin", "LC_ALL=C", "TERM=dumb"}) {
    // The name keeps its equals sign, so a caller's TERM=xterm displaces TERM=dumb but TERMINFO=x
    // does not.
    std::string name = fallback.substr(0, fallback.find('=') + 1);
    if (std::none_of(env.begin(), env.end(),
                     [&](const auto &set) { return set.starts_with(name); }))
      env.push_back(fallback);
  }
  std::vector<char *> envp;
  for (auto &entry : env)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Returns only on failure. A bare name such as strace is looked up in this process's PATH, not
  // the one in envp.
  execvpe(argv[0], argv.data(), envp.data());
  _exit(127);
}

} // namespace

StartedRun StartIn(const ScratchDir &dir, const RunOptions &options) {
  char pattern[] = "/tmp/verbascii-streams.XXXXXX";
  StartedRun run;
  run.streams = mkdtemp(pattern);
  std::string in = run.streams + "/stdin", out = run.streams + "/stdout",
              err = run.streams + "/stderr";
  // The temporary stream is closed at the end of this statement, so the dialog is on disk before
  // the child opens it.
  std::ofstream(in, std::ios::binary) << options.dialog;
  // An unprivileged user may not reach the build directory: it runs a copy.
  std::string program = ProgramPath();
  if (!options.userSwitch.empty()) {
    program = run.streams + "/verbascii";
    fs::copy_file(ProgramPath(), program);
    // mkdtemp makes the directory with mode 0700, which would keep another user from the copy.
    chmod(run.streams.c_str(), 0755);
  }
  run.pid = fork();
  if (run.pid == 0)
    StartChild(dir, options, program, in, out, err);
  return run;
}

// Call it once for each started run: it reaps the process and deletes the captured streams.
RunResult FinishRun(const StartedRun &run) {
  int wait = 0;
  while (waitpid(run.pid, &wait, 0) < 0 && errno == EINTR) {
  }
  RunResult result;
  // An exit with 101 stays 101; death by SIGALRM, signal 14, becomes 142.
  result.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
  result.screen = ReadWhole(run.streams + "/stdout");
  result.errors = ReadWhole(run.streams + "/stderr");
  std::error_code ignored;
  fs::remove_all(run.streams, ignored);
  return result;
}

RunResult RunIn(const ScratchDir &dir, const RunOptions &options) {
  return FinishRun(StartIn(dir, options));
}

std::string DialogOf(const std::vector<std::string> &lines) {
  std::string dialog = "\n";
  for (const auto &line : lines)
    dialog += line + "\n";
  return dialog;
}

std::string EmptySections() {
  std::string tail;
  for (const char *heading :
       {"Notes Series 1", "Notes Series 2", "Notes Series 3", "Bibliography #1",
        "Bibliography #2"})
    tail += std::string("\r\n") + heading + "\r\n\r\n";
  return tail;
}

// The expectations don't stop the test, so the bytes are returned even after a failed run. The
// name check also catches note files left behind.
std::string ConvertBytes(std::string_view document) {
  ScratchDir dir;
  dir.Write("in.doc", document);
  RunResult run = RunIn(dir, {.dialog = DialogOf({"in.doc", "out.txt"})});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.doc", "out.txt"}));
  return dir.Read("out.txt");
}

std::string RunningText(std::string_view document) {
  std::string output = ConvertBytes(document);
  std::string tail = EmptySections();
  // The size is compared first, since the subtraction would wrap around for an output shorter than
  // the tail.
  bool hasTail =
      output.size() >= tail.size() &&
      output.compare(output.size() - tail.size(), tail.size(), tail) == 0;
  EXPECT_TRUE(hasTail) << "no empty sections at the end of " << Visible(output);
  return hasTail ? output.substr(0, output.size() - tail.size()) : output;
}

std::string Visible(std::string_view bytes) {
  std::string shown = "\"";
  // Unsigned, so that 0xAE prints as \xAE and isn't sign-extended. Quotes and backslashes are
  // escaped too, which keeps the result unambiguous.
  for (unsigned char byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
      shown += static_cast<char>(byte);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown + "\"";
}

std::string BigDocument(std::size_t lines) {
  std::string document;
  // The literal is split after \xAE because a hex escape would take the F of FN1 as another digit.
  for (std::size_t i = 0; i < lines; ++i)
    document += "Some running text here\xAE"
                "FN1 and a note that takes room on the disk\xAF.\r\n";
  return document;
}

std::string LongDocument(std::size_t lines) {
  std::string document;
  for (std::size_t i = 1; i <= lines; ++i)
    document += "Line " + std::to_string(i) + " of the text\xAE" + "FN1 note " +
                std::to_string(i) + "\xAF\r\n";
  return document;
}

std::string LongDocumentOutput(std::size_t lines) {
  std::string text, notes;
  for (std::size_t i = 1; i <= lines; ++i) {
    std::string number = std::to_string(i);
    text += "Line " + number + " of the text[" + number + "]\r\n";
    notes += number + " note " + number + "\r\n";
  }
  std::string output = text + "\r\nNotes Series 1\r\n\r\n" + notes;
  for (const char *heading : {"Notes Series 2", "Notes Series 3",
                              "Bibliography #1", "Bibliography #2"})
    output += std::string("\r\n") + heading + "\r\n\r\n";
  return output;
}

int FeedFifo(const std::string &path) {
  int writer = open(path.c_str(), O_RDWR);
  std::string piece = std::string(4000, 't') + "\xAE"
                                               "FN1 note\xAF\r\n";
  // Each piece is 4012 bytes, 8,024,000 in total. The writes block while the FIFO is full, so the
  // reader must already be running.
  for (int i = 0; writer >= 0 && i < 2000; ++i)
    if (write(writer, piece.data(), piece.size()) !=
        static_cast<ssize_t>(piece.size()))
      ADD_FAILURE() << "the FIFO took less than was written";
  return writer;
}

// Sorted to match what ScratchDir::Names returns; duplicates are kept.
std::vector<std::string> With(std::vector<std::string> names,
                              const std::vector<std::string> &more) {
  names.insert(names.end(), more.begin(), more.end());
  std::sort(names.begin(), names.end());
  return names;
}

// "input probe close" becomes input_probe_close. Descriptions that differ only in punctuation
// would give the same name, which GoogleTest rejects within a suite.
std::string NameFromWhat::TestNameOf(const std::string &what) {
  std::string name;
  for (char c : what)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Splits at \n alone, so a \r before it stays. A last line without an end is kept, and empty text
// gives no lines.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Both values stand in single quotes for the shell, so neither may contain one.
std::string JqOf(const std::string &path, const std::string &filter) {
  return OutputOf("jq -c '" + filter + "' '" + path + "' 2>&1");
}

// The exit status is dropped, and a command that can't be started gives an empty string.
std::string OutputOf(const std::string &command) {
  std::string output;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    while (std::size_t got = fread(chunk, 1, sizeof chunk, pipe))
      output.append(chunk, got);
    pclose(pipe);
  }
  return output;
}
