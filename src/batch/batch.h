// Runs the command line's files, each converted in a worker process of its
// own, at most a given number at a time, handed out in the order given.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// No task: a task's claimant when none comes before it.
inline constexpr std::size_t NO_TASK = static_cast<std::size_t>(-1);

// A task number given to a worker with this bit set asks it only to look at
// the file (LookAtFile), never to write its output.
inline constexpr std::size_t LOOK_ONLY = static_cast<std::size_t>(1) << 62;

// Why a name given empty is refused.
inline constexpr const char *ZERO_LENGTH_NAME = "invalid zero-length file name";

// One file of the run: where it comes from and where it goes.
struct FileTask {
  std::string input;   // the empty name is standard input
  std::string output;  // the empty name is standard output
  std::string refusal; // why it is refused before its input is read, if it is
  // Why its output may not be written, if it may not: the failure of a
  // document, while a file of another format is left alone all the same.
  std::string outputRefusal;
  // The task before it that may take the same output name first; the name
  // is taken once that one's output is in place, and not before.
  std::size_t claimant = NO_TASK;
  bool skipped = false; // its output exists and may not be replaced
  // So, while other files have the same output: skipped if it is a
  // document, which then holds the name, as a conversion would.
  bool skippedIfDocument = false;
  bool named = false;           // named as a FILE operand, not found or listed
  bool link = false;            // a symbolic link found by -r: not followed
  bool emptyName = false;       // given as a zero-length name, and refused
  unsigned long long bytes = 0; // the input's size, for the progress line
};

// What became of a file, once final.
enum class Fate {
  CONVERTED,    // its output is in place
  SKIPPED,      // its output exists and may not be replaced
  FAILED,       // refused, or its conversion failed
  STOPPED,      // not converted: the run was stopped first
  NOT_DOCUMENT, // another format's file, left alone
  LINK,         // a symbolic link found by -r, told and not followed
};

// Who sees a fate's line on standard error: -q too, by default, or -v only.
enum class Told : unsigned char { ALWAYS, BY_DEFAULT, VERBOSE };

// Each fate, in the order of Fate: its status in the log; what the summary
// counts it as, always or only when there are any; who sees its line, for
// a file found and for a FILE named; and whether it makes the exit status
// 1, for either. A failure's line is its own message.
struct FateWords {
  const char *status, *counted;
  bool alwaysCounted;
  Told told, toldNamed;
  bool fails, failsNamed;
};
inline constexpr FateWords FATES[] = {
    {"converted", "converted", true, Told::VERBOSE, Told::VERBOSE, false,
     false},
    {"skipped", "skipped", true, Told::VERBOSE, Told::VERBOSE, false, false},
    {"failed", "failed", true, Told::ALWAYS, Told::ALWAYS, true, true},
    {"stopped", "not converted (stopped)", false, Told::VERBOSE, Told::VERBOSE,
     false, false},
    {"not_document", "not documents", false, Told::BY_DEFAULT, Told::ALWAYS,
     false, true},
    {"link", "links not followed", false, Told::VERBOSE, Told::VERBOSE, false,
     false},
};
inline constexpr std::size_t FATE_COUNT = sizeof FATES / sizeof FATES[0];
static_assert(FATE_COUNT == static_cast<std::size_t>(Fate::LINK) + 1);

struct BatchStyle {
  unsigned jobs = 1;     // workers at once; 1 keeps outputs in order
  bool progress = false; // a status line on the terminal
  bool summary = false;  // the closing count on standard error
  bool quiet = false;    // -q: only what makes the status 1 is told
  bool verbose = false;  // a line for each file as its fate is final
  bool logged = false;   // a JSON line for each file goes to RunLog
  bool manifest = false; // a sha256sum line for each output to RunManifest
  bool dryRun = false;   // each file only read, its fate listed on stdout
  std::string shard;     // "K/N" when the run is one share of several
};

// Converts every task of the task book (batch/task_book.h), as planned
// there, that is neither refused nor skipped, and ends the
// process: 0 when none failed, 1 when one did. A failure is reported as
// "verbascii: NAME: reason" and ends only that file's conversion. SIGINT,
// SIGTERM or SIGHUP stops every worker (their outputs vanish unfinished)
// and ends the process by that signal after the summary, in which every
// file is counted once: converted (its output in place), failed, skipped,
// or not converted. A worker ended by SIGPIPE or by a write to a reader
// that has gone ends the run the same way, quietly. Every worker has ended
// before the process does.
[[noreturn]] void RunBatch(const BatchStyle &style);
