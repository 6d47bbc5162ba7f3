#include "batch/batch_worker.h"

#include "batch/batch_messages.h"
#include "convert/file_conversion.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/replacement.h"
#include "platform/workers.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Outputs are written out in groups: one sync of the disk then serves
// many files, and none is visible before it is complete and on disk. Each
// waits open, so a group keeps to a quarter of what a process may have
// open beyond the files of one conversion.
constexpr std::size_t WRITE_OUT_GROUP = 256;
static_assert(WRITE_OUT_GROUP * sizeof(std::size_t) <= MESSAGE_ROOM,
              "a group's outputs are told in one message");
constexpr std::size_t CONVERSION_FILES = 16;

std::size_t WriteOutGroup() {
  std::size_t limit = OpenFileLimit();
  std::size_t spare = limit > CONVERSION_FILES ? limit - CONVERSION_FILES : 0;
  return std::clamp<std::size_t>(spare / 4, 1, WRITE_OUT_GROUP);
}

// What the conversions found is told in one message for several tasks,
// before any other message, and before a failure is told.
void TellResults() { TellParentNow(); }

void AddResult(std::size_t task, const ConversionFacts &facts) {
  TellParentLater(WorkerMessage::RESULT, EncodeResult(task, facts));
}

// The tasks converted whose outputs are not yet in place.
std::vector<std::size_t> Unwritten;

// How many wait before they are written out. Each worker writes its first
// group out at its own share of the full size, so that the workers' syncs
// and links come while the others convert, not all at once.
std::size_t WriteOutAt = 1;

// For records, the names of the outputs told as LINKED, which go on disk
// with the next sync, told as SYNCED.
bool NamesUnsynced = false;

// After a sync that took those names with it.
void TellNamesSynced() {
  if (std::exchange(NamesUnsynced, false))
    TellParent(WorkerMessage::SYNCED, "");
}

void SyncNames() {
  if (!NamesUnsynced)
    return;
  SyncPlacedNames();
  TellNamesSynced();
}

// Where the names of a group written out go on disk, for records: with
// the sync of the next group's outputs, which follow (LINKED, then SYNCED);
// with a sync of their own, as the parent waits for them (PLACED); or, as
// the worker ends, with the parent's one sync for all workers that ended
// (LINKED).
enum class NamesSync { WITH_NEXT_GROUP, NOW, BY_THE_PARENT };

// Should the worker end half-way, the parent gives the unplaced ones to
// another worker, which writes the same outputs again. A stop waits while
// outputs are put in place, so that each one placed is told. For records,
// a name is on disk before the parent records it.
void WriteOut(bool recorded, NamesSync sync) {
  TellResults();
  if (Unwritten.empty()) {
    if (sync == NamesSync::NOW)
      SyncNames();
    return;
  }
  TellParent(WorkerMessage::WRITING, "");
  NowWorkingOn(Unwritten.front());
  SyncReadyReplacements();
  TellNamesSynced();
  HoldSignals();
  std::vector<std::size_t> placed;
  for (std::size_t task : Unwritten) {
    NowWorkingOn(task);
    if (std::string problem = PlaceReadyReplacement(); problem.empty())
      placed.push_back(task);
    else
      TellParent(WorkerMessage::REFUSED, EncodeRefusal(task, problem));
  }
  NamesUnsynced = recorded && sync != NamesSync::NOW;
  if (recorded && sync == NamesSync::NOW)
    SyncPlacedNames();
  TellParent(NamesUnsynced ? WorkerMessage::LINKED : WorkerMessage::PLACED,
             EncodeTasks(placed));
  ReleaseSignals();
  Unwritten.clear();
}

// Converts, or only looks at, the task given.
void Work(const GivenTask &given, bool recorded, std::size_t group) {
  std::size_t task = given.number & ~LOOK_ONLY;
  bool look = given.number != task;
  NowWorkingOn(task);
  std::size_t split = given.payload.find('\0');
  std::string input = given.payload.substr(0, split);
  ConversionFacts facts =
      look ? LookAtFile(input, recorded)
           : ConvertFile(input, given.payload.substr(split + 1), recorded);
  AddResult(task, facts);
  if (look || !facts.otherFormat.empty()) // nothing written
    return;
  if (ReadyReplacements() == Unwritten.size()) { // placed as it went
    TellResults();
    TellParent(WorkerMessage::PLACED, EncodeTasks({&task, 1}));
    return;
  }
  Unwritten.push_back(task);
  if (Unwritten.size() >= WriteOutAt) {
    WriteOut(recorded, NamesSync::WITH_NEXT_GROUP);
    WriteOutAt = group;
  }
}

} // namespace

std::string TaskPayload(const FileTask &task) {
  return task.input + '\0' + task.output;
}

void WorkOnTasks(bool recorded, std::size_t number, std::size_t workers) {
  GroupReplacements(recorded);
  const std::size_t group = WriteOutGroup();
  WriteOutAt =
      std::max<std::size_t>(1, group * (number % workers + 1) / workers);
  // What was found is told once half the tasks given are left, and again
  // only once more were given, or before the worker waits for more.
  std::size_t waitingBefore = 0;
  bool told = false;
  for (GivenTask given; NextTask(given);) {
    if (given.number == WRITE_OUT_NOW)
      WriteOut(recorded, NamesSync::NOW);
    else
      Work(given, recorded, group);
    std::size_t waiting = TasksWaiting();
    told &= waiting <= waitingBefore;
    waitingBefore = waiting;
    if (waiting == 0 || (waiting <= AHEAD_TASKS / 2 && !told)) {
      TellResults();
      told = true;
    }
  }
  WriteOut(recorded, NamesSync::BY_THE_PARENT);
  EndProcess(0);
}
