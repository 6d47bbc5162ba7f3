// The log is as safe as the outputs: never one of the run's inputs or
// outputs, never walked, never a way to hang the run, never a torn line.
#include "batch/batch.h"
#include "support/run_program.h"
#include "support/tmpfs.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Names = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string DOCUMENT = "Text\xAE"
                             "FN1 a note\xAF.\r\n";

RunResult Command(const ScratchDir &dir, const Names &arguments) {
  return RunIn(dir, {.arguments = arguments});
}

struct Clash {
  const char *what;
  void (*prepare)(const ScratchDir &dir);
  Names arguments;
  std::string problem; // after "verbascii: "
};

void PrintTo(const Clash &row, std::ostream *out) { *out << row.what; }

const Clash CLASHES[] = {
    {"a hard link of an input",
     [](const ScratchDir &dir) {
       fs::create_hard_link(dir.PathOf("in.doc"), dir.PathOf("hard.log"));
     },
     {"-d", "out", "in.doc", "--log=hard.log"},
     "the log hard.log is the input in.doc"},
    {"an input listed by --files0-from",
     [](const ScratchDir &dir) {
       dir.Write("list", std::string("in.doc\0", 7));
     },
     {"-d", "out", "--files0-from=list", "--log=in.doc"},
     "the log in.doc is the input in.doc"},
    {"a planned output in a folder of DIR",
     [](const ScratchDir &dir) { fs::create_directory(dir.PathOf("o7")); },
     {"-d", "o7", "in.doc", "--log=o7/in.txt"},
     "the log o7/in.txt is the output o7/in.txt"},
    {"the file a link given as -o leads to",
     [](const ScratchDir &dir) {
       dir.Write("target.txt", "old");
       fs::create_symlink("target.txt", dir.PathOf("link.txt"));
     },
     {"-o", "link.txt", "in.doc", "--log=target.txt"},
     "the log target.txt is the output link.txt"},
    {"standard input when it is the document",
     [](const ScratchDir &) {},
     {"-", "--log=/dev/stdin"},
     "the log /dev/stdin is the input standard input"},
    {"a manifest that is an input",
     [](const ScratchDir &) {},
     {"-d", "out", "in.doc", "--manifest=in.doc"},
     "the manifest in.doc is the input in.doc"},
    {"a manifest that is a planned output",
     [](const ScratchDir &dir) { fs::create_directory(dir.PathOf("o7")); },
     {"-d", "o7", "in.doc", "--manifest=o7/in.txt"},
     "the manifest o7/in.txt is the output o7/in.txt"},
    {"a manifest that is the log",
     [](const ScratchDir &dir) {
       dir.Write("old.log", "");
       fs::create_symlink("old.log", dir.PathOf("sums"));
     },
     {"-d", "out", "in.doc", "--log=old.log", "--manifest=sums"},
     "the manifest sums is the log"},
    {"a manifest for text on standard output",
     [](const ScratchDir &) {},
     {"in.doc", "--manifest=sums"},
     "--manifest needs -d or -o OUTPUT: text on standard output has no name "
     "to check"},
    {"a manifest for an output that is a device",
     [](const ScratchDir &) {},
     {"-o", "/dev/null", "in.doc", "--manifest=sums"},
     "--manifest lists only files put in place, and /dev/null is written "
     "where it is"},
    {"a manifest for an output that is a FIFO",
     [](const ScratchDir &dir) { mkfifo(dir.PathOf("fifo").c_str(), 0600); },
     {"-o", "fifo", "in.doc", "--manifest=sums"},
     "--manifest lists only files put in place, and fifo is written where "
     "it is"},
    {"a manifest for an output that is a descriptor",
     [](const ScratchDir &) {},
     {"-o", "/dev/stderr", "in.doc", "--manifest=sums"},
     "--manifest lists only files put in place, and /dev/stderr is written "
     "where it is"},
    {"a log that is a planned output in a DIR not yet made",
     [](const ScratchDir &) {},
     {"-d", "o7", "in.doc", "--log=o7/in.txt"},
     "the log o7/in.txt is the output o7/in.txt"},
    {"a manifest that is a planned output in a DIR not yet made",
     [](const ScratchDir &) {},
     {"-d", "o7/deeper", "in.doc", "--manifest=o7/./deeper/in.txt"},
     "the manifest o7/./deeper/in.txt is the output o7/deeper/in.txt"},
    {"a manifest that is a planned output through a link to DIR's parent",
     [](const ScratchDir &dir) {
       fs::create_directory(dir.PathOf("real"));
       fs::create_directory_symlink("real", dir.PathOf("alias"));
     },
     {"-d", "real/o7", "in.doc", "--manifest=alias/o7/in.txt"},
     "the manifest alias/o7/in.txt is the output real/o7/in.txt"},
};

class RecordClash : public testing::TestWithParam<Clash> {};

// Refused before anything is written: the input keeps its bytes, no
// output or log is made, and what stood there stays.
TEST_P(RecordClash, IsRefusedBeforeAnythingIsWritten) {
  const Clash &row = GetParam();
  ScratchDir dir;
  dir.Write("in.doc", DOCUMENT);
  row.prepare(dir);
  Names before = dir.Names();
  // Standard input is the document too, for the row that reads it.
  RunResult run =
      RunIn(dir, {.arguments = row.arguments,
                  .wrapper = {"sh", "-c", "exec \"$@\" <in.doc", "sh"}});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "verbascii: " + row.problem +
                            "\nTry 'verbascii --help' for more information.\n");
  EXPECT_EQ(run.screen, "");
  EXPECT_EQ(dir.Read("in.doc"), DOCUMENT);
  EXPECT_EQ(dir.Names(), before);
  if (dir.Has("o7")) {
    EXPECT_EQ(ScratchDir::NamesIn(dir.PathOf("o7")), Names{});
  }
  if (dir.Has("target.txt")) {
    EXPECT_EQ(dir.Read("target.txt"), "old");
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, RecordClash, testing::ValuesIn(CLASHES),
                         NameFromWhat());

// A log and a manifest in a DIR not yet made are made with it, their own
// folders too; a dry run makes none of them, and a folder outside DIR is
// not made for them.
TEST(LogSafety, RecordsInADirNotYetMadeAreMadeWithIt) {
  ScratchDir dir;
  fs::create_directories(dir.PathOf("box/sub"));
  dir.Write("box/a.doc", DOCUMENT);
  dir.Write("box/sub/b.doc", DOCUMENT);
  const Names records = {"--log=text/box.log",
                         "--manifest=text/sums/box.sha256"};
  Names dry = {"--dry-run", "-r", "-d", "text", "box"};
  dry.insert(dry.end(), records.begin(), records.end());
  RunResult looked = Command(dir, dry);
  EXPECT_EQ(looked.status, 0) << looked.errors;
  EXPECT_FALSE(dir.Has("text"));
  Names real = {"-q", "-r", "-d", "text", "box"};
  real.insert(real.end(), records.begin(), records.end());
  RunResult run = Command(dir, real);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(Lines(dir.Read("text/box.log")).size(), 2u);
  EXPECT_EQ(Lines(dir.Read("text/sums/box.sha256")).size(), 2u);
  EXPECT_EQ(ScratchDir::NamesIn(dir.PathOf("text")),
            (Names{"a.txt", "box.log", "sub", "sums"}));
  RunResult outside =
      Command(dir, {"-r", "-d", "more", "box", "--log=elsewhere/box.log"});
  EXPECT_EQ(outside.status, 1);
  EXPECT_EQ(outside.errors,
            "verbascii: elsewhere/box.log: No such file or directory\n");
  EXPECT_FALSE(dir.Has("elsewhere"));
  EXPECT_FALSE(dir.Has("more"));
}

// A log inside the walked folder, run again with -n as a resume does, is
// never converted: the walk passes over it as over DIR.
TEST(LogSafety, AWalkPassesOverTheLog) {
  REQUIRE_JQ();
  ScratchDir dir;
  fs::create_directories(dir.PathOf("rs/in"));
  dir.Write("rs/in/a.doc", DOCUMENT);
  for (const Names &run :
       {Names{"-q", "-r", "-d", "rs/out", "rs/in", "--log=rs/in/run.log"},
        Names{"-q", "-n", "-r", "-d", "rs/out", "rs/in", "--log=rs/in/run.log"},
        Names{"-q", "-n", "-r", "-d", "rs/out", "rs", "--log=rs/in/run.log"}}) {
    RunResult result = Command(dir, run);
    EXPECT_EQ(result.status, 0) << result.errors;
  }
  EXPECT_EQ(ScratchDir::NamesIn(dir.PathOf("rs/out")), (Names{"a.txt", "in"}));
  EXPECT_EQ(ScratchDir::NamesIn(dir.PathOf("rs/out/in")), Names{"a.txt"});
  EXPECT_EQ(JqOf(dir.PathOf("rs/in/run.log"), ".input + \" \" + .status"),
            "\"rs/in/a.doc converted\"\n\"rs/in/a.doc skipped\"\n"
            "\"rs/in/a.doc converted\"\n");
}

// A FIFO that nothing reads is refused at once: the open never waits.
TEST(LogSafety, AFifoWithoutAReaderIsRefused) {
  ScratchDir dir;
  dir.Write("a.doc", DOCUMENT);
  ASSERT_EQ(mkfifo(dir.PathOf("fifo.log").c_str(), 0600), 0);
  RunResult run = Command(dir, {"-d", "o", "a.doc", "--log=fifo.log"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "verbascii: fifo.log: a FIFO that no process reads\n");
  EXPECT_FALSE(dir.Has("o"));
}

// A reader that stops reading fills the FIFO; a stop signal still ends
// the run, with its summary, however long the reader waits.
TEST(LogSafety, AReaderThatDoesNotReadCannotHoldTheRun) {
  ScratchDir dir;
  fs::create_directories(dir.PathOf("many"));
  // Twice the lines a FIFO holds.
  for (int i = 0; i < 1400; ++i)
    dir.Write("many/d" + std::to_string(i) + ".doc", DOCUMENT);
  ASSERT_EQ(mkfifo(dir.PathOf("fifo.log").c_str(), 0600), 0);
  int reader = open(dir.PathOf("fifo.log").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  StartedRun started =
      StartIn(dir, {.arguments = {"-r", "-d", "o", "many", "--log=fifo.log"}});
  // Full, though not to the byte: a pipe's 64 KiB are 16 pages, and a
  // write that does not fit in the room the last page has left takes pages
  // of its own. So full is: more than half of it, and no more for 200 ms.
  constexpr int HALF = 32 * 1024;
  int waiting = 0, before = -1;
  for (int tries = 0; tries < 200 && (waiting <= HALF || waiting != before);
       ++tries) {
    before = waiting;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ioctl(reader, FIONREAD, &waiting);
  }
  ASSERT_GT(waiting, HALF) << "the log never filled the FIFO";
  kill(started.pid, SIGTERM);
  RunResult run = FinishRun(started);
  close(reader);
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.errors;
  EXPECT_NE(run.errors.find(" converted, 0 failed, 0 skipped"),
            std::string::npos)
      << run.errors;
}

// A line that the disk has no room for is cut off again: the log ends
// with the whole lines it had, the run ends with status 1 and its summary,
// and the next run appends whole lines that jq reads.
TEST(LogSafety, AFullDiskLeavesNoTornLine) {
  REQUIRE_JQ();
  Tmpfs small("size=64k");
  REQUIRE_MOUNTED(small);
  ScratchDir dir;
  fs::create_directories(dir.PathOf("many"));
  for (int i = 0; i < 40; ++i)
    dir.Write("many/d" + std::to_string(i) + ".doc", DOCUMENT);
  const ScratchDir &disk = small.Dir();
  std::string log = disk.PathOf("run.log");
  // The log's one page is nearly full, and no page is left for the next.
  std::string before = "{\"old\":\"" + std::string(4000, 'x') + "\"}\n";
  disk.Write("run.log", before);
  int filler = open(disk.PathOf("filler").c_str(), O_WRONLY | O_CREAT, 0600);
  std::string page(4096, 'f');
  while (write(filler, page.data(), page.size()) > 0) {
  }
  close(filler);
  RunResult full = Command(dir, {"-r", "-d", "o", "many", "--log=" + log});
  EXPECT_EQ(full.status, 1);
  Names errors = Lines(full.errors);
  ASSERT_EQ(errors.size(), 2u) << full.errors;
  EXPECT_EQ(errors[0], "verbascii: " + log + ": No space left on device");
  EXPECT_TRUE(errors[1].starts_with("verbascii: ")) << errors[1];
  EXPECT_NE(errors[1].find(" converted, 0 failed, 0 skipped"),
            std::string::npos);
  EXPECT_EQ(disk.Read("run.log"), before);

  fs::remove(disk.PathOf("filler"));
  RunResult resumed =
      Command(dir, {"-q", "-n", "-r", "-d", "o", "many", "--log=" + log});
  EXPECT_EQ(resumed.status, 0) << resumed.errors;
  Names statuses = Lines(JqOf(log, ".status"));
  ASSERT_EQ(statuses.size(), 41u) << JqOf(log, ".");
  EXPECT_EQ(statuses[0], "null"); // the line that stood there
  for (std::size_t i = 1; i < statuses.size(); ++i)
    EXPECT_TRUE(statuses[i] == "\"skipped\"" || statuses[i] == "\"converted\"")
        << statuses[i];
}

// A disk that fills during a long run keeps every whole line that fitted
// in the log and in the manifest, with no gap: only the line that did not
// fit is cut off, and nothing after it is written. One worker converts the
// files in their order, so that a gap would show; the log and the manifest
// each have a small disk of their own.
TEST(LogSafety, AFullDiskKeepsEveryWholeLineThatFitted) {
  REQUIRE_JQ();
  Tmpfs logDisk("size=64k"), sumsDisk("size=16k");
  REQUIRE_MOUNTED(logDisk);
  REQUIRE_MOUNTED(sumsDisk);
  ScratchDir dir;
  fs::create_directories(dir.PathOf("many"));
  for (int i = 0; i < 400; ++i)
    dir.Write("many/d" + std::to_string(1000 + i) + ".doc", DOCUMENT);
  std::string log = logDisk.Dir().PathOf("run.log");
  std::string sums = sumsDisk.Dir().PathOf("run.sha256");
  RunResult full = Command(dir, {"-j", "1", "-r", "-d", "o", "many",
                                 "--log=" + log, "--manifest=" + sums});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.errors.find(": No space left on device\n"), std::string::npos)
      << full.errors;
  std::string logged = logDisk.Dir().Read("run.log");
  std::string listed = sumsDisk.Dir().Read("run.sha256");
  ASSERT_FALSE(logged.empty());
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(logged.back(), '\n');
  EXPECT_EQ(listed.back(), '\n');
  Names inputs = Lines(JqOf(log, ".input"));
  EXPECT_EQ(inputs.size(), Lines(logged).size()) << "a line jq cannot read";
  for (std::size_t i = 0; i < inputs.size(); ++i)
    EXPECT_EQ(inputs[i], "\"many/d" + std::to_string(1000 + i) + ".doc\"");
  Names checksums = Lines(listed);
  for (std::size_t i = 0; i < checksums.size(); ++i)
    EXPECT_TRUE(
        checksums[i].ends_with("  o/d" + std::to_string(1000 + i) + ".txt"))
        << checksums[i];
  std::string check =
      OutputOf("cd '" + dir.Path() + "' && sha256sum " + "--strict -c '" +
               sums + "' >/dev/null 2>&1; " + "echo status $?");
  EXPECT_EQ(check, "status 0\n");
  // A file's last page may be part empty; the rest is lines.
  EXPECT_GE(logged.size(), 64u * 1024 - 2 * 4096) << inputs.size() << " lines";
  EXPECT_GE(listed.size(), 16u * 1024 - 2 * 4096) << checksums.size();
}

// The manual's paragraph on --log and the guide's section on the log name
// every field that a run meeting each fate writes, and every status of the
// program's list of fates.
TEST(LogSafety, TheManualAndTheGuideNameEveryFieldAndStatus) {
  REQUIRE_JQ();
  ScratchDir dir;
  dir.Write("caf\xE9.doc", DOCUMENT);
  dir.Write("done.doc", DOCUMENT);
  dir.Write("scan.doc", "%PDF-1.4\n1 0 obj\n<< >>\nstartxref\n9\n%%EOF\n");
  fs::create_directories(dir.PathOf("out"));
  dir.Write("out/done.txt", "done before");
  fs::create_directories(dir.PathOf("box"));
  fs::create_symlink("../caf\xE9.doc", dir.PathOf("box/alias.doc"));
  Command(dir, {"-q", "-n", "-r", "-d", "out", "--shard=0/1", "--log=run.log",
                "caf\xE9.doc", "done.doc", "scan.doc", "missing.doc", "box"});
  Names words;
  for (const std::string &quoted : Lines(JqOf(dir.PathOf("run.log"), "keys[]")))
    words.push_back(quoted.substr(1, quoted.size() - 2));
  EXPECT_GE(words.size(), 23u);
  for (const FateWords &fate : FATES)
    words.push_back(fate.status);
  auto section = [](const std::string &file, const std::string &from,
                    const std::string &to) {
    std::ifstream in(std::string(VERBASCII_SOURCE_DIR) + "/" + file);
    std::string text(std::istreambuf_iterator<char>(in), {});
    std::size_t start = text.find(from);
    return start == std::string::npos
               ? ""
               : text.substr(start, text.find(to, start) - start);
  };
  std::string manual = section("man/verbascii.1", ".BI \\-\\-log= FILE", ".TP");
  std::string guide = section("doc/guide.md", "## The log", "\n## ");
  ASSERT_FALSE(manual.empty());
  ASSERT_FALSE(guide.empty());
  for (const std::string &word : words) {
    EXPECT_NE(manual.find(word), std::string::npos) << word << " (manual)";
    EXPECT_NE(guide.find(word), std::string::npos) << word << " (guide)";
  }
}

} // namespace
