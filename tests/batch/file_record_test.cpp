// Every file of a batch accounted for: the summary's counts after a stop
// at any moment, -v, the --log record with its sizes and SHA-256, and
// --dry-run.
#include "batch/directory_outputs.h"
#include "support/run_program.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using Names = std::vector<std::string>;
namespace fs = std::filesystem;

RunResult Command(const ScratchDir &dir, const Names &arguments) {
  return RunIn(dir, {.arguments = arguments});
}

std::string Document(int i) {
  return "Document " + std::to_string(i) +
         "\xAE"
         "FN1 note\xAF and \xAE"
         "FN3 n\xAF"
         "\xAEX6 entry\xAF\r\n" +
         std::string(static_cast<std::size_t>(i % 5) * 200, 'x') + "\r\n";
}

// archive/NN/docI.doc: files in folders of per each.
void WriteTree(const ScratchDir &dir, int folders, int per) {
  for (int f = 0; f < folders; ++f) {
    std::string folder = "archive/" + std::to_string(10 + f);
    fs::create_directories(dir.PathOf(folder));
    for (int i = 0; i < per; ++i)
      dir.Write(folder + "/doc" + std::to_string(i) + ".doc", Document(i));
  }
}

std::size_t TextFilesUnder(const std::string &path) {
  std::size_t count = 0;
  if (fs::exists(path))
    for (const auto &entry : fs::recursive_directory_iterator(path))
      count += entry.is_regular_file() && entry.path().extension() == ".txt";
  return count;
}

// The summary's counts: converted, failed, skipped, not converted; none
// without a summary.
std::map<std::string, long> Counts(const std::string &errors) {
  std::map<std::string, long> counts;
  std::size_t at = errors.rfind("verbascii: ");
  if (at == std::string::npos)
    return counts;
  std::istringstream summary(errors.substr(at + 11));
  long number;
  std::string word;
  for (const char *name : {"converted", "failed", "skipped"}) {
    if (!(summary >> number >> word) || !word.starts_with(name))
      return {};
    counts[name] = number;
  }
  counts["stopped"] = summary >> number >> word && word == "not" ? number : 0;
  return counts;
}

std::string Sha256Of(const std::string &path) {
  return OutputOf("sha256sum '" + path + "'").substr(0, 64);
}

// A string or number field of a JSON line whose strings need no escapes.
std::string Field(const std::string &line, const std::string &key) {
  std::string label = "\"" + key + "\":";
  std::size_t at = line.find(label);
  if (at == std::string::npos)
    return "(no " + key + ")";
  at += label.size();
  if (line[at] == '"')
    return line.substr(at + 1, line.find('"', at + 1) - at - 1);
  return line.substr(at, line.find_first_of(",}", at) - at);
}

// The "converted" lines of the log run.log, none without it.
long ConvertedLines(const ScratchDir &dir) {
  std::string log = dir.Has("run.log") ? dir.Read("run.log") : "";
  long lines = 0;
  for (std::size_t at = 0; (at = log.find("\"converted\"", at)) != log.npos;
       ++at)
    ++lines;
  return lines;
}

// Waits until the process holds SIGINT, as a batch does from its start: a
// signal before that, while the process is still being loaded, can only
// end it.
void WaitUntilStopsAreHeld(int pid) {
  for (int tries = 0; tries < 2000; ++tries) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("SigBlk:") &&
          (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1) & 1))
        return;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

// Stopped by each stop signal at moments from the start of the walk to
// after the end: the counts add up to the files, "converted" is what is
// in place, and the log's, and no worker outlives the run, running or as
// a zombie.
TEST(Accounting, StopAtAnyMomentCountsEveryFileOnce) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); // orphans come to us
  ScratchDir dir;
  WriteTree(dir, 30, 100);
  for (bool logged : {false, true})
    for (int ms : {0, 3, 20, 50, 100, 200})
      for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        fs::remove_all(dir.PathOf("text"));
        fs::remove(dir.PathOf("run.log"));
        Names arguments = {"-r", "-d", "text", "archive"};
        if (logged)
          arguments.push_back("--log=run.log");
        StartedRun started = StartIn(dir, {.arguments = arguments});
        WaitUntilStopsAreHeld(started.pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        kill(started.pid, signal);
        RunResult run = FinishRun(started);
        SCOPED_TRACE(std::to_string(ms) + " ms, signal " +
                     std::to_string(signal) + (logged ? ", logged" : "") +
                     ": " + run.errors);
        std::map<std::string, long> counts = Counts(run.errors);
        ASSERT_EQ(counts.size(), 4u);
        EXPECT_EQ(counts["converted"] + counts["failed"] + counts["skipped"] +
                      counts["stopped"],
                  3000);
        EXPECT_EQ(counts["failed"], 0);
        EXPECT_EQ(static_cast<std::size_t>(counts["converted"]),
                  TextFilesUnder(dir.PathOf("text")));
        if (logged) {
          EXPECT_EQ(ConvertedLines(dir), counts["converted"]);
        }
        // A stop that comes once every file is done still ends the run.
        EXPECT_TRUE(run.status == 0 || run.status == 128 + signal);
        if (counts["stopped"] != 0) {
          EXPECT_EQ(run.status, 128 + signal);
        }
        int status;
        EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "a worker was left";
        EXPECT_EQ(errno, ECHILD);
      }
}

// A parent that cannot read for a while (stopped) lets the workers fill
// the pipe they tell it on, some of them while they put outputs in place
// with their signals held: a stop then still ends the run, every output in
// place counted and recorded.
TEST(Accounting, StopWhileThePipeIsFull) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  ScratchDir dir;
  WriteTree(dir, 30, 100);
  for (int attempt = 0; attempt < 6; ++attempt) {
    fs::remove_all(dir.PathOf("text"));
    fs::remove(dir.PathOf("run.log"));
    StartedRun started = StartIn(
        dir, {.arguments = {"-r", "-d", "text", "--log=run.log", "archive"}});
    WaitUntilStopsAreHeld(started.pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
    kill(started.pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(started.pid, SIGTERM);
    kill(started.pid, SIGCONT);
    RunResult run = FinishRun(started);
    SCOPED_TRACE(std::to_string(5 * attempt) + " ms: " + run.errors);
    EXPECT_TRUE(run.status == 0 || run.status == 128 + SIGTERM) << run.status;
    std::map<std::string, long> counts = Counts(run.errors);
    ASSERT_EQ(counts.size(), 4u);
    EXPECT_EQ(static_cast<std::size_t>(counts["converted"]),
              TextFilesUnder(dir.PathOf("text")));
    EXPECT_EQ(ConvertedLines(dir), counts["converted"]);
  }
}

// One line per file, whatever its fate, each a JSON object: the sizes and
// digests of what is on disk, the notes counted, names that are not UTF-8
// exactly in base64.
TEST(Log, OneLinePerFileWithSizesAndDigests) {
  ScratchDir dir;
  fs::create_directories(dir.PathOf("a"));
  fs::create_directories(dir.PathOf("b"));
  dir.Write("a/ch1.doc", Document(3) + "\x1A"
                                       "after the end mark");
  dir.Write("b/ch1.doc", Document(4));
  dir.Write("open.doc", "text\xAE"
                        "FN1 never closed");
  dir.Write("done.doc", Document(5));
  dir.Write("caf\xE9.doc", Document(6));
  fs::create_directories(dir.PathOf("text"));
  dir.Write("text/done.txt", "converted before");
  RunResult run = Command(dir, {"-q", "-n", "-d", "text", "--log=run.log",
                                "a/ch1.doc", "b/ch1.doc", "missing.doc",
                                "open.doc", "done.doc", "caf\xE9.doc"});
  EXPECT_EQ(run.status, 1) << run.errors;
  Names lines = Lines(dir.Read("run.log"));
  ASSERT_EQ(lines.size(), 6u) << dir.Read("run.log");
  std::map<std::string, std::string> byInput;
  for (const std::string &line : lines)
    byInput[Field(line, "input")] = line;

  const std::string &first = byInput["a/ch1.doc"];
  EXPECT_EQ(Field(first, "status"), "converted");
  EXPECT_EQ(Field(first, "output"), "text/ch1.txt");
  EXPECT_EQ(Field(first, "bytes_in"),
            std::to_string(fs::file_size(dir.PathOf("a/ch1.doc"))));
  EXPECT_EQ(Field(first, "bytes_out"),
            std::to_string(fs::file_size(dir.PathOf("text/ch1.txt"))));
  EXPECT_EQ(Field(first, "sha256_in"), Sha256Of(dir.PathOf("a/ch1.doc")));
  EXPECT_EQ(Field(first, "sha256_out"), Sha256Of(dir.PathOf("text/ch1.txt")));
  EXPECT_NE(first.find("\"footnotes\":[1,0,1],\"bibliography\":[0,1]"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("\"warnings\":[\"18 bytes after the end mark were "
                       "not converted\"]"),
            std::string::npos)
      << first;

  EXPECT_EQ(byInput["b/ch1.doc"],
            "{\"input\":\"b/ch1.doc\",\"output\":\"text/ch1.txt\",\"status\":"
            "\"failed\",\"bytes_in\":" +
                std::to_string(fs::file_size(dir.PathOf("b/ch1.doc"))) +
                ",\"sha256_in\":\"" + Sha256Of(dir.PathOf("b/ch1.doc")) +
                "\",\"error\":\"output text/ch1.txt is already written "
                "from a/ch1.doc\"}");
  EXPECT_EQ(byInput["missing.doc"],
            "{\"input\":\"missing.doc\",\"output\":\"text/missing.txt\","
            "\"status\":\"failed\",\"error\":\"No such file or directory\"}");
  EXPECT_EQ(byInput["done.doc"], "{\"input\":\"done.doc\",\"output\":"
                                 "\"text/done.txt\",\"status\":\"skipped\"}");
  EXPECT_NE(byInput["open.doc"].find(
                "\"warnings\":[\"the document ends inside a code\"]"),
            std::string::npos)
      << byInput["open.doc"];
  const std::string &latin = byInput["caf\xEF\xBF\xBD.doc"];
  EXPECT_EQ(Field(latin, "input_base64"), "Y2Fm6S5kb2M=") << latin;
  EXPECT_EQ(Field(latin, "output"), "text/caf\xEF\xBF\xBD.txt") << latin;
  EXPECT_EQ(Field(latin, "status"), "converted") << latin;

  if (OutputOf("command -v python3").empty())
    GTEST_SKIP() << "no python3 to read the log as JSON";
  EXPECT_EQ(OutputOf("python3 -c 'import json,sys\n"
                     "for line in open(sys.argv[1]): json.loads(line)\n"
                     "print(\"ok\")' " +
                     dir.PathOf("run.log")),
            "ok\n");
}

// Waits until each of the files named in the folder has been opened.
void WaitUntilOpened(int watch, std::set<std::string> names) {
  alignas(inotify_event) char events[4096];
  while (!names.empty()) {
    ssize_t got = read(watch, events, sizeof events);
    ASSERT_GT(got, 0);
    for (char *at = events; at < events + got;) {
      auto *event = reinterpret_cast<inotify_event *>(at);
      if (event->len > 0)
        names.erase(event->name);
      at += sizeof *event + event->len;
    }
  }
}

// An output's name taken after the plan, found only as the worker puts
// the output in place at the end, after its last task: the file is read
// again for its line, by a worker started once one has ended, however late
// that is. Each sync waits, so that the name is taken before the links
// that follow it; each end waits, so that the parent has taken the
// refusal and the last links before any worker has ended.
TEST(Log, AnOutputKeptOutAsTheWorkerEndsIsStillRead) {
  Names slowEnds = {"strace", "-f", "-qq", "-o", "/dev/null"};
  for (const char *option :
       {"trace=syncfs,exit_group", "inject=syncfs:delay_enter=800000",
        "inject=exit_group:delay_enter=200000"})
    slowEnds.insert(slowEnds.end(), {"-e", option});
  for (const char *jobs : {"1", "3"}) {
    ScratchDir dir;
    fs::create_directories(dir.PathOf("in"));
    std::set<std::string> inputs;
    for (int i = 0; i < 3; ++i) {
      inputs.insert("doc" + std::to_string(i) + ".doc");
      dir.Write("in/" + *inputs.rbegin(), Document(i));
    }
    fs::create_directories(dir.PathOf("text"));
    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(watch, dir.PathOf("in").c_str(), IN_OPEN), 0);
    StartedRun started =
        StartIn(dir, {.arguments = {"-q", "-j", jobs, "-r", "-d", "text",
                                    "--log=run.log", "in"},
                      .wrapper = slowEnds});
    WaitUntilOpened(watch, inputs);
    close(watch);
    ASSERT_EQ(mkfifo(dir.PathOf("text/doc0.txt").c_str(), 0666), 0);
    RunResult run = FinishRun(started);
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_EQ(run.errors, "verbascii: in/doc0.doc: output text/doc0.txt is "
                          "not a regular file; not replaced\n");
    Names lines = Lines(dir.Read("run.log"));
    ASSERT_EQ(lines.size(), 3u) << dir.Read("run.log");
    std::map<std::string, std::string> byInput;
    for (const std::string &line : lines)
      byInput[Field(line, "input")] = line;
    EXPECT_EQ(Field(byInput["in/doc0.doc"], "status"), "failed");
    EXPECT_EQ(Field(byInput["in/doc0.doc"], "sha256_in"),
              Sha256Of(dir.PathOf("in/doc0.doc")));
    for (const char *done : {"in/doc1.doc", "in/doc2.doc"})
      EXPECT_EQ(Field(byInput[done], "status"), "converted") << jobs;
  }
}

// A rerun appends; a log that cannot be opened is a failure of the run.
TEST(Log, AppendsAndFailsLoudly) {
  ScratchDir dir;
  dir.Write("a.doc", Document(1));
  ASSERT_EQ(Command(dir, {"-q", "-d", "text", "--log=run.log", "a.doc"}).status,
            0);
  ASSERT_EQ(
      Command(dir, {"-q", "-n", "-d", "text", "--log=run.log", "a.doc"}).status,
      0);
  Names lines = Lines(dir.Read("run.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Field(lines[0], "status"), "converted");
  EXPECT_EQ(Field(lines[1], "status"), "skipped");
  RunResult single = Command(dir, {"--log=-", "-o", "b.txt", "a.doc"});
  EXPECT_EQ(single.status, 0) << single.errors;
  EXPECT_EQ(Field(single.screen, "output"), "b.txt") << single.screen;
  EXPECT_EQ(Field(single.screen, "sha256_out"), Sha256Of(dir.PathOf("b.txt")));
  RunResult toStdout = Command(dir, {"--log=-", "a.doc"});
  EXPECT_EQ(toStdout.status, 2);
  RunResult noLog = Command(dir, {"-d", "text", "--log=no/such/log", "a.doc"});
  EXPECT_EQ(noLog.status, 1);
  EXPECT_EQ(noLog.errors,
            "verbascii: no/such/log: No such file or directory\n");
}

// A failure's message has room for about half its bytes as the name: a
// longer name, here a path longer than PATH_MAX that does not open, is
// the input's own, given whole.
TEST(Log, AFailureNamesALongInputWhole) {
  ScratchDir dir;
  std::string input = "in";
  fs::create_directories(dir.PathOf(input));
  int folder = open(dir.PathOf(input).c_str(), O_RDONLY | O_DIRECTORY);
  for (int depth = 0; depth < 25; ++depth) {
    const std::string name(200, 'd');
    ASSERT_EQ(mkdirat(folder, name.c_str(), 0755), 0);
    int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(folder);
    folder = next;
    input += "/" + name;
  }
  int file = openat(folder, "doc.doc", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(write(file, "Deep\r\n", 6), 6);
  close(file);
  close(folder);
  input += "/doc.doc";
  RunResult run =
      Command(dir, {"-q", "-r", "-d", "text", "--log=run.log", "in"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "verbascii: " + input + ": File name too long\n");
  Names lines = Lines(dir.Read("run.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Field(lines[0], "error"), "File name too long");
  EXPECT_EQ(std::system(("rm -rf '" + dir.PathOf("in") + "'").c_str()), 0);
}

// A log on a pipe is written as the pipe has room, and a worker that ends
// meanwhile is still heard: the run ends, every time.
TEST(Log, OnAPipeTheRunEndsOnceItsWorkersHave) {
  ScratchDir dir;
  Names arguments = {"-q", "-d", "text", "--log=-"};
  for (int i = 0; i < 3; ++i) {
    dir.Write("d" + std::to_string(i) + ".doc", Document(i));
    arguments.push_back("d" + std::to_string(i) + ".doc");
  }
  for (int run = 0; run < 20; ++run) {
    fs::remove_all(dir.PathOf("text"));
    RunResult piped =
        RunIn(dir, {.arguments = arguments,
                    .wrapper = {"timeout", "-s", "KILL", "5", "bash", "-c",
                                "set -o pipefail; \"$0\" \"$@\" | cat"}});
    ASSERT_EQ(piped.status, 0) << "run " << run << ": " << piped.errors;
    ASSERT_EQ(Lines(piped.screen).size(), 3u) << piped.screen;
  }
}

// A name given empty is neither a file nor a standard stream: it is
// shown as '' and recorded with empty names, whether an operand or listed.
TEST(Log, AZeroLengthNameIsNeitherAFileNorAStream) {
  ScratchDir dir;
  dir.Write("a.doc", Document(1));
  dir.Write("list", std::string("a.doc\0\0", 7));
  const std::string refused = "verbascii: '': invalid zero-length file name\n";
  RunResult alone = Command(dir, {""});
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.errors, refused);
  for (const Names &arguments :
       {Names{"-q", "-d", "text", "--log=run.log", "", "a.doc"},
        Names{"-q", "-d", "text", "--log=run.log", "--files0-from=list"}}) {
    SCOPED_TRACE(arguments.back());
    fs::remove_all(dir.PathOf("text"));
    fs::remove(dir.PathOf("run.log"));
    RunResult run = Command(dir, arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, refused);
    Names lines = Lines(dir.Read("run.log"));
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "{\"input\":\"\",\"output\":\"\",\"status\":"
                        "\"failed\",\"error\":\"invalid zero-length file "
                        "name\"}");
    EXPECT_EQ(Field(lines[1], "status"), "converted");
  }
}

// However the parent is killed, the log holds whole lines only, and each
// "converted" line's output is in place with the digest it gives.
TEST(Log, KilledParentLeavesOnlyTrueLines) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); // orphans come to us
  ScratchDir dir;
  WriteTree(dir, 30, 100);
  for (int ms : {10, 40, 70, 100, 150}) {
    fs::remove_all(dir.PathOf("text"));
    fs::remove(dir.PathOf("run.log"));
    StartedRun started = StartIn(
        dir,
        {.arguments = {"-q", "-r", "-d", "text", "--log=run.log", "archive"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    kill(started.pid, SIGKILL);
    FinishRun(started);
    // The workers die with the parent, a moment later.
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    std::string log = dir.Has("run.log") ? dir.Read("run.log") : "";
    EXPECT_TRUE(log.empty() || log.back() == '\n') << ms << " ms";
    std::string sums;
    std::size_t converted = 0;
    for (const std::string &line : Lines(log)) {
      ASSERT_TRUE(line.starts_with("{\"input\":") && line.ends_with("}"))
          << line;
      if (Field(line, "status") != "converted")
        continue;
      ++converted;
      sums += Field(line, "sha256_out") + "  " + Field(line, "output") + "\n";
    }
    dir.Write("sums", sums);
    if (converted > 0) {
      EXPECT_EQ(
          OutputOf("cd '" + dir.Path() + "' && sha256sum --quiet -c sums 2>&1"),
          "")
          << ms << " ms";
    }
  }
}

// A kill ends a write only where it goes on into the next page of the
// file, so no line of a write but its last may cross into the next page:
// a killed run can tear that line only. strace gives the log's end (the
// lseek before the writes) and each write's size; the log, its bytes.
TEST(Log, NoLineButAWritesLastCrossesIntoTheNextPage) {
  ScratchDir dir, logs;
  WriteTree(dir, 30, 100);
  dir.Write("run.log", std::string(1000, ' ') + "\n");
  RunResult run = RunIn(
      dir, {.arguments = {"-q", "-r", "-d", "text", "--log=run.log", "archive"},
            .wrapper = {"strace", "-f", "-qq", "-o", logs.PathOf("trace"), "-e",
                        "trace=lseek,write", "-P", dir.PathOf("run.log")}});
  ASSERT_EQ(run.status, 0) << run.errors;
  std::string log = dir.Read("run.log");
  EXPECT_EQ(Lines(log).size(), 3001u);
  std::istringstream trace(logs.Read("trace"));
  long long end = -1;
  int writes = 0, crossings = 0;
  for (std::string line; std::getline(trace, line);) {
    std::string call = line.substr(line.find_first_not_of(' ', line.find(' ')));
    long long result = std::stoll(call.substr(call.rfind("= ") + 2));
    if (call.starts_with("lseek(")) {
      end = result;
      continue;
    }
    ASSERT_TRUE(call.starts_with("write(")) << call;
    ASSERT_GE(end, 0) << "a write before the log's end was looked up";
    ASSERT_LE(end + result, static_cast<long long>(log.size()));
    std::string_view bytes(log.data() + end, static_cast<std::size_t>(result));
    std::size_t room = 4096 - static_cast<std::size_t>(end % 4096);
    std::size_t before =
        bytes.size() < 2 ? bytes.npos : bytes.rfind('\n', bytes.size() - 2);
    std::size_t lastStart = before == bytes.npos ? 0 : before + 1;
    EXPECT_TRUE(bytes.ends_with('\n')) << "at " << end;
    EXPECT_LE(lastStart, room) << "at " << end << ": " << result << " bytes";
    crossings += bytes.size() > room;
    end += result;
    ++writes;
  }
  EXPECT_GT(crossings, 100) << writes << " writes";
}

// What a trace of a run and its workers (strace -f -ttt) shows of the
// outputs' links, the syncs and the writes of log lines, by time.
struct Trace {
  std::map<std::string, double> linked; // a link's name: when it was made
  std::vector<std::pair<double, double>> syncs; // from, to
  std::vector<std::pair<double, std::string>> logWrites;
};

Trace ReadTrace(const std::string &text) {
  Trace trace;
  std::map<std::string, double> syncFrom;       // by process
  std::map<std::string, std::string> linkNamed; // by process
  std::istringstream lines(text);
  for (std::string pid, call; lines >> pid;) {
    double time;
    lines >> time;
    std::getline(lines, call);
    call.erase(0, 1);
    bool done = call.find("<unfinished") == call.npos;
    bool made = call.ends_with("= 0");
    if (call.starts_with("linkat(")) {
      std::size_t end = call.rfind("\", ");
      std::string name = call.substr(call.rfind('"', end - 1) + 1);
      name.resize(name.find('"'));
      if (!done)
        linkNamed[pid] = name;
      else if (made)
        trace.linked[name] = time;
    } else if (call.starts_with("<... linkat resumed>") && made) {
      trace.linked[linkNamed[pid]] = time;
    } else if (call.starts_with("syncfs(") || call.starts_with("sync(")) {
      if (done)
        trace.syncs.emplace_back(time, time);
      else
        syncFrom[pid] = time;
    } else if (call.starts_with("<... syncfs resumed>") ||
               call.starts_with("<... sync resumed>")) {
      trace.syncs.emplace_back(syncFrom[pid], time);
    } else if (call.starts_with("write(") &&
               call.find("{\\\"input") != call.npos) {
      trace.logWrites.emplace_back(time, call);
    }
  }
  return trace;
}

// Each line in the log's writes for an output in the folder followed a
// sync that began after its link (by the output's own name); answers how
// many lines there were.
std::size_t ExpectLinesAfterTheirNamesSynced(const Trace &trace,
                                             const std::string &folder) {
  std::size_t lines = 0;
  const std::string key = "\\\"output\\\":\\\"" + folder + "/";
  for (const auto &[written, call] : trace.logWrites)
    for (std::size_t at = 0; (at = call.find(key, at)) != call.npos; ++lines) {
      at += key.size();
      std::string name = call.substr(at, call.find('\\', at) - at);
      double link = trace.linked.at(name);
      EXPECT_TRUE(std::any_of(trace.syncs.begin(), trace.syncs.end(),
                              [&](const auto &sync) {
                                return sync.first > link &&
                                       sync.second < written;
                              }))
          << name << " was logged before a sync took its name";
    }
  return lines;
}

const Names TRACED = {"strace", "-f", "-ttt", "-s", "100000", "-o"};
const char *const TRACED_CALLS = "trace=linkat,syncfs,sync,write";

// An output's line goes to the log only once its name is on disk: a sync
// that began after the link ended before the line was written. Small
// groups make each worker write out several times.
TEST(Log, NamesAreOnDiskBeforeTheirLines) {
  ScratchDir dir, logs;
  Names arguments = {"-q", "-j", "3", "-d", "text", "--log=run.log"};
  for (int i = 0; i < 40; ++i) {
    std::string name = "d" + std::to_string(i) + ".doc";
    dir.Write(name, Document(i));
    arguments.push_back(name);
  }
  Names wrapper = {"prlimit", "--nofile=40", "--"};
  wrapper.insert(wrapper.end(), TRACED.begin(), TRACED.end());
  wrapper.insert(wrapper.end(), {logs.PathOf("trace"), "-e", TRACED_CALLS});
  RunResult run = RunIn(dir, {.arguments = arguments, .wrapper = wrapper});
  ASSERT_EQ(run.status, 0) << run.errors;
  Trace trace = ReadTrace(logs.Read("trace"));
  ASSERT_EQ(trace.linked.size(), 40u);
  EXPECT_GT(trace.logWrites.size(), 1u) << "the lines went out at once";
  EXPECT_EQ(ExpectLinesAfterTheirNamesSynced(trace, "text"), 40u);
}

const Names NOBODY = {"--reuid=65534", "--regid=65534", "--clear-groups"};

// A scratch directory that nobody may write in, with folders of its own
// that nobody may write in and search but not read.
void LetNobodyWrite(const ScratchDir &dir, const Names &folders,
                    const Names &unreadable) {
  chmod(dir.Path().c_str(), 0777);
  for (const std::string &folder : folders) {
    fs::create_directories(dir.PathOf(folder));
    ASSERT_EQ(chown(dir.PathOf(folder).c_str(), 65534, 65534), 0);
  }
  for (const std::string &folder : unreadable)
    chmod(dir.PathOf(folder).c_str(), 0300);
}

Names Traced(const ScratchDir &logs) {
  Names wrapper = TRACED;
  wrapper.insert(wrapper.end(), {logs.PathOf("trace"), "-e", TRACED_CALLS});
  return wrapper;
}

// A folder that may be written but not read does not open to be synced:
// where it is the first of its file system, the names go on disk by a sync
// of all, before their lines all the same. Here the run's one worker
// leaves its last names to be synced once it has ended.
class UnreadableFolders : public testing::TestWithParam<Names> {};

TEST_P(UnreadableFolders, KeepTheNamesOnDiskBeforeTheirLines) {
  ScratchDir dir, logs;
  chmod(logs.Path().c_str(), 0777);
  LetNobodyWrite(dir, {"text", "text/10", "text/11"}, GetParam());
  fs::create_directories(dir.PathOf("archive/10"));
  fs::create_directories(dir.PathOf("archive/11"));
  for (int i = 0; i < 40; ++i)
    dir.Write("archive/" + std::to_string(10 + i % 2) + "/d" +
                  std::to_string(i) + ".doc",
              Document(i));
  RunResult run = RunIn(dir, {.arguments = {"-q", "-j", "1", "-r", "-d", "text",
                                            "--log=run.log", "archive"},
                              .wrapper = Traced(logs),
                              .userSwitch = NOBODY});
  ASSERT_EQ(run.status, 0) << run.errors;
  Trace trace = ReadTrace(logs.Read("trace"));
  ASSERT_EQ(trace.linked.size(), 40u);
  EXPECT_EQ(ExpectLinesAfterTheirNamesSynced(trace, "text/10") +
                ExpectLinesAfterTheirNamesSynced(trace, "text/11"),
            40u);
}

INSTANTIATE_TEST_SUITE_P(Log, UnreadableFolders,
                         testing::Values(Names{"text/10"}, Names{"text/11"},
                                         Names{"text/10", "text/11"}));

// A worker that waits for more, as two inputs would have the same output,
// writes out what it holds and syncs its names itself: in a folder that
// may be written but not read, too.
TEST(Log, WorkerSyncsItsNamesInAFolderThatDoesNotOpen) {
  ScratchDir dir, logs;
  chmod(logs.Path().c_str(), 0777);
  LetNobodyWrite(dir, {"text"}, {"text"});
  Names arguments = {"-q", "-j", "2", "-d", "text", "--log=run.log"};
  for (const char *folder : {"a", "b"}) {
    fs::create_directories(dir.PathOf(folder));
    for (int i = 0; i < 3; ++i) {
      std::string name = std::string(folder) + "/d" + std::to_string(i);
      dir.Write(name + ".doc", Document(i));
      arguments.push_back(name + ".doc");
    }
  }
  RunResult run = RunIn(
      dir,
      {.arguments = arguments, .wrapper = Traced(logs), .userSwitch = NOBODY});
  EXPECT_EQ(run.status, 1);
  Names errors = Lines(run.errors);
  std::sort(errors.begin(), errors.end());
  EXPECT_EQ(errors, (Names{"verbascii: b/d0.doc: output text/d0.txt is already "
                           "written from a/d0.doc",
                           "verbascii: b/d1.doc: output text/d1.txt is already "
                           "written from a/d1.doc",
                           "verbascii: b/d2.doc: output text/d2.txt is already "
                           "written from a/d2.doc"}));
  std::size_t converted = 0;
  for (const std::string &line : Lines(dir.Read("run.log")))
    converted += line.find("\"status\":\"converted\"") != line.npos;
  EXPECT_EQ(converted, 3u);
  Trace trace = ReadTrace(logs.Read("trace"));
  EXPECT_EQ(trace.linked.size(), 3u);
  EXPECT_EQ(ExpectLinesAfterTheirNamesSynced(trace, "text"), 6u);
}

// -v: one line for each file, in the form cp -v gives, the failures in
// their own words.
TEST(Verbose, OneLinePerFile) {
  ScratchDir dir;
  dir.Write("a.doc", Document(1));
  dir.Write("b.doc", Document(2));
  fs::create_directories(dir.PathOf("text"));
  dir.Write("text/b.txt", "done before");
  RunResult run = Command(dir, {"-v", "-q", "-n", "-j", "1", "-d", "text",
                                "a.doc", "b.doc", "gone.doc"});
  EXPECT_EQ(run.status, 1);
  Names lines = Lines(run.errors);
  std::sort(lines.begin(), lines.end()); // each as its fate is final
  EXPECT_EQ(lines, (Names{"verbascii: a.doc -> text/a.txt",
                          "verbascii: b.doc: skipped, text/b.txt exists",
                          "verbascii: gone.doc: No such file or directory"}));
  RunResult toStdout = Command(dir, {"-v", "a.doc"});
  EXPECT_EQ(toStdout.errors, "verbascii: a.doc -> standard output\n");
}

// --dry-run lists every file as the run would take it, and writes nothing.
TEST(DryRun, ListsEveryFileAndWritesNothing) {
  ScratchDir dir;
  WriteTree(dir, 30, 100);
  RunResult run = Command(dir, {"--dry-run", "-r", "-d", "text", "archive"});
  EXPECT_EQ(run.status, 0) << run.errors;
  Names lines = Lines(run.screen);
  ASSERT_EQ(lines.size(), 3000u);
  EXPECT_EQ(lines.front(), "archive/10/doc0.doc -> text/10/doc0.txt");
  EXPECT_FALSE(dir.Has("text"));

  fs::create_directories(dir.PathOf("flat"));
  dir.Write("flat/doc1.txt", "done");
  RunResult flat =
      Command(dir, {"--dry-run", "-n", "-d", "flat", "archive/10/doc1.doc",
                    "archive/11/doc1.doc", "archive/10/doc2.doc"});
  EXPECT_EQ(flat.status, 1);
  EXPECT_EQ(flat.screen,
            "archive/10/doc1.doc: skipped, flat/doc1.txt exists\n"
            "archive/11/doc1.doc: output flat/doc1.txt is already written "
            "from archive/10/doc1.doc\n"
            "archive/10/doc2.doc -> flat/doc2.txt\n");
  EXPECT_EQ(ScratchDir::NamesIn(dir.PathOf("flat")), Names{"doc1.txt"});
}

} // namespace

namespace {

// The .txt files under a folder, by their path below it, with their bytes.
std::map<std::string, std::string> TreeBytes(const std::string &top) {
  std::map<std::string, std::string> files;
  if (fs::exists(top))
    for (const auto &entry : fs::recursive_directory_iterator(top))
      if (entry.is_regular_file()) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[fs::relative(entry.path(), top).string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
      }
  return files;
}

// The files whose lines --dry-run lists, in order.
Names Listed(const std::string &screen) {
  Names inputs;
  for (const std::string &line : Lines(screen))
    inputs.push_back(line.substr(0, line.find(" -> ")));
  return inputs;
}

// Four shards, walked and listed, are disjoint, none empty, and together
// the whole run, byte for byte; the log names the share.
TEST(Shards, TogetherTheyAreTheWholeRun) {
  ScratchDir dir;
  WriteTree(dir, 30, 20);
  ASSERT_EQ(Command(dir, {"-q", "-r", "-d", "whole", "archive"}).status, 0);
  std::map<std::string, std::string> whole = TreeBytes(dir.PathOf("whole"));
  ASSERT_EQ(whole.size(), 600u);
  std::string list;
  for (const auto &[path, bytes] : whole)
    list += "archive/" + path.substr(0, path.size() - 4) + ".doc" + '\0';
  dir.Write("list", list);
  for (const Names &walk :
       {Names{"-r", "archive"}, Names{"--parents", "--files0-from=list"}}) {
    const bool walked = walk.front() == "-r";
    const std::string into = walked ? "walked" : "listed";
    std::map<std::string, std::string> together;
    for (int k = 0; k < 4; ++k) {
      std::string share = dir.PathOf(into + std::to_string(k));
      Names arguments = {"-q", "--shard=" + std::to_string(k) + "/4", "-d",
                         share, "--log=" + share + ".log"};
      arguments.insert(arguments.end(), walk.begin(), walk.end());
      RunResult run = Command(dir, arguments);
      ASSERT_EQ(run.status, 0) << run.errors;
      std::map<std::string, std::string> part = TreeBytes(share);
      EXPECT_GT(part.size(), 60u) << into << " " << k;
      for (const auto &[path, bytes] : part) {
        std::string relative = walked ? path : path.substr(8); // archive/
        EXPECT_TRUE(together.emplace(relative, bytes).second) << path;
      }
      Names log = Lines(dir.Read(into + std::to_string(k) + ".log"));
      ASSERT_EQ(log.size(), part.size());
      EXPECT_EQ(Field(log.front(), "shard"), std::to_string(k) + "/4");
    }
    EXPECT_EQ(together.size(), whole.size()) << into;
    EXPECT_TRUE(together == whole) << into;
  }
}

// A file's share is its own: with half the others left out of the list,
// the share holds just the files it held before that are still listed.
TEST(Shards, AFileKeepsItsShareWhateverElseIsListed) {
  ScratchDir dir;
  WriteTree(dir, 10, 10);
  auto share = [&](const Names &files) {
    Names arguments = {"--dry-run", "--shard=1/3", "--parents", "-d", "t"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    return Listed(Command(dir, arguments).screen);
  };
  Names before = share({"-r", "archive"});
  ASSERT_GT(before.size(), 10u);
  std::string half;
  Names expected;
  for (int f = 0; f < 10; ++f)
    for (int i = 0; i < 10; i += 2) {
      std::string file = "archive/" + std::to_string(10 + f) + "/doc" +
                         std::to_string(i) + ".doc";
      half += file + '\0';
      if (std::find(before.begin(), before.end(), file) != before.end())
        expected.push_back(file);
    }
  dir.Write("half", half);
  EXPECT_EQ(share({"--files0-from=half"}), expected);
}

// Names in sequence, as scans and archives number them, fall evenly into
// the shares: the slowest task of a job array is not late by much.
TEST(Shards, NamesInSequenceShareEvenly) {
  for (unsigned long long shares : {7ull, 8ull, 3ull}) {
    std::vector<unsigned long long> counts(shares);
    for (int i = 0; i < 32000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "text/d%05d.txt", i);
      ++counts[ShareOf(name, "text", shares)];
    }
    double mean = 32000.0 / static_cast<double>(shares);
    for (unsigned long long count : counts)
      EXPECT_NEAR(static_cast<double>(count), mean, 0.03 * mean)
          << shares << " shares";
  }
}

TEST(Shards, ImpossibleFormsAreUsageErrors) {
  ScratchDir dir;
  dir.Write("a.doc", Document(1));
  for (const char *shard : {"4/4", "5/4", "1/0", "0/0", "a/2", "1/b", "1", "",
                            "-1/3", "1/2/3", "/3", "1/"}) {
    RunResult run =
        Command(dir, {std::string("--shard=") + shard, "-d", "t", "a.doc"});
    EXPECT_EQ(run.status, 2) << shard;
    EXPECT_EQ(run.errors, "verbascii: invalid shard '" + std::string(shard) +
                              "' (K/N, with 0 <= K < N)\n"
                              "Try 'verbascii --help' for more information.\n")
        << shard;
  }
  for (const Names &elsewhere : {Names{"--shard=0/2", "a.doc"},
                                 Names{"--shard=0/2", "-o", "x", "a.doc"}}) {
    RunResult run = Command(dir, elsewhere);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(Lines(run.errors).front(), "verbascii: --shard needs -d");
  }
  EXPECT_FALSE(dir.Has("t"));
}

} // namespace

namespace {

// --keep-date: each output, in a folder or named, gets its input's times,
// to the nanosecond, as they were when it was read.
TEST(KeepDate, OutputsGetTheirInputsTimes) {
  ScratchDir dir;
  dir.Write("old.doc", LongDocument(20000)); // written behind with -o
  const struct timespec set[2] = {{644551321, 123456789},
                                  {641523721, 987654321}};
  for (const Names &run : {Names{"-k", "-q", "-d", "text", "old.doc"},
                           Names{"--keep-date", "-o", "old.txt", "old.doc"}}) {
    ASSERT_EQ(utimensat(AT_FDCWD, dir.PathOf("old.doc").c_str(), set, 0), 0);
    RunResult result = Command(dir, run);
    ASSERT_EQ(result.status, 0) << result.errors;
    std::string output = run[1] == "-q" ? "text/old.txt" : "old.txt";
    struct stat status;
    ASSERT_EQ(stat(dir.PathOf(output).c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, set[1].tv_sec) << output;
    EXPECT_EQ(status.st_mtim.tv_nsec, set[1].tv_nsec) << output;
    EXPECT_EQ(status.st_atim.tv_sec, set[0].tv_sec) << output;
    EXPECT_EQ(status.st_atim.tv_nsec, set[0].tv_nsec) << output;
  }
  RunResult plain = Command(dir, {"-o", "new.txt", "old.doc"});
  struct stat fresh;
  ASSERT_EQ(stat(dir.PathOf("new.txt").c_str(), &fresh), 0);
  EXPECT_GT(fresh.st_mtim.tv_sec, set[1].tv_sec) << "without -k: now";
}

} // namespace

namespace {

// A mixed archive: every file of another format is named, counted, logged
// and left alone, and the run still succeeds; named as a FILE it fails;
// --force converts it.
TEST(MixedArchive, OtherFormatsAreLeftAlone) {
  using namespace std::string_literals;
  ScratchDir dir;
  fs::create_directories(dir.PathOf("archive"));
  const std::pair<const char *, std::string> others[] = {
      {"scan.pdf", "%PDF-1.4\n1 0 obj\n<< >>\nendobj\nstartxref\n9\n%%EOF\n"},
      {"print.ps", "%!PS-Adobe-3.0\n%%Creator: dvips\n"},
      {"letter.docx", "PK\x03\x04\x14\0"s},
      {"word97.doc", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0"s},
      {"note.rtf", "{\\rtf1\\ansi letter\\par}"},
      {"png.png", "\x89PNG\r\n\x1A\n"},
      {"jpeg.jpg", "\xFF\xD8\xFF\xE0\0\x10JFIF"s},
      {"anim.gif",
       "GIF89a\x01\0\x01\0\0\0\0\x2C\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;"s},
      {"tiff.tif", "II*\0\x08\0"s},
      {"pic.bmp", "BM\x36\x10\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0"s},
      {"gzip.gz", "\x1F\x8B\x08\0"s},
      {"bzip2.bz2", "BZh91AY&SY"},
      {"xz.xz", "\xFD"
                "7zXZ\0"s},
      {"zstd.zst", "\x28\xB5\x2F\xFD"},
      {"seven.7z", "7z\xBC\xAF\x27\x1C"},
      {"tool", "\x7F"
               "ELF\x02"},
      {"wide.txt", "\xFF\xFE"
                   "a\0"s},
      {"wider.txt", "\xFF\xFE\0\0a\0\0\0"s},
  };
  // Bytes after an end mark, but for the GIF, which ends with its trailer.
  for (const auto &[name, bytes] : others)
    dir.Write("archive/" + std::string(name),
              name == "anim.gif"s ? bytes : bytes + "\x1A more bytes");
  dir.Write("archive/real.doc", Document(1));
  dir.Write("archive/pk.doc", "PK is a name\r\n");
  RunResult run =
      Command(dir, {"-r", "-d", "text", "--log=run.log", "archive"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.errors.find("verbascii: archive/scan.pdf: not a Verbatile "
                            "document (PDF document); not converted\n"),
            std::string::npos)
      << run.errors;
  EXPECT_NE(run.errors.find("2 converted, 0 failed, 0 skipped, 18 not "
                            "documents in "),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(TextFilesUnder(dir.PathOf("text")), 2u);
  std::size_t logged = 0;
  for (const std::string &line : Lines(dir.Read("run.log")))
    logged += Field(line, "status") == "not_document" &&
              Field(line, "format") != "(no format)";
  EXPECT_EQ(logged, 18u);

  RunResult named = Command(dir, {"-o", "w.txt", "archive/word97.doc"});
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.errors,
            "verbascii: archive/word97.doc: not a Verbatile document (OLE2 "
            "compound file, as of Word 97-2003); not converted\n");
  EXPECT_FALSE(dir.Has("w.txt"));
  RunResult namedInBatch =
      Command(dir, {"-q", "-d", "t2", "archive/scan.pdf", "archive/real.doc"});
  EXPECT_EQ(namedInBatch.status, 1);
  RunResult forced =
      Command(dir, {"--force", "-o", "w.txt", "archive/word97.doc"});
  EXPECT_EQ(forced.status, 0) << forced.errors;
  EXPECT_TRUE(dir.Has("w.txt"));
}

// Documents of random bytes are all documents.
TEST(MixedArchive, RandomDocumentsAreAllConverted) {
  ScratchDir dir;
  fs::create_directories(dir.PathOf("random"));
  unsigned long long state = 20261224;
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(1 + i % 97, '\0');
    for (char &byte : bytes) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      byte = static_cast<char>(state >> 56);
    }
    dir.Write("random/doc" + std::to_string(i) + ".doc", bytes);
  }
  RunResult run = Command(dir, {"-r", "-d", "text", "random"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.errors.find("verbascii: 2000 converted, 0 failed, 0 skipped"),
            std::string::npos)
      << run.errors.substr(run.errors.size() > 400 ? run.errors.size() - 400
                                                   : 0);
}

} // namespace
