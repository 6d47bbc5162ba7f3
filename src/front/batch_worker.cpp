#include "front/batch_worker.h"

#include "front/batch_messages.h"
#include "front/file_conversion.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/replacement.h"
#include "platform/workers.h"

#include <algorithm>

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

// The tasks converted whose outputs are not yet in place.
std::vector<std::size_t> Unwritten;

// Should the worker end half-way, the parent gives the unplaced ones to
// another worker, which writes the same outputs again. A stop waits while
// outputs are put in place, so that each one placed is told; for a log,
// their names are on disk too before they are told.
void WriteOut(bool durableNames) {
  if (Unwritten.empty())
    return;
  TellParent(WorkerMessage::WRITING, "");
  SyncReadyReplacements();
  HoldSignals();
  for (std::size_t placed = 0; placed < Unwritten.size(); ++placed)
    PlaceReadyReplacement();
  if (durableNames)
    SyncPlacedNames();
  TellParent(WorkerMessage::PLACED, EncodeTasks(Unwritten));
  ReleaseSignals();
  Unwritten.clear();
}

} // namespace

void WorkOnTasks(const std::vector<FileTask> &tasks, bool recorded) {
  GroupReplacements();
  const std::size_t group = WriteOutGroup();
  for (std::size_t given; NextTask(given);) {
    if (given == WRITE_OUT_NOW) {
      WriteOut(recorded);
      continue;
    }
    std::size_t task = given & ~LOOK_ONLY;
    bool look = given != task;
    ConversionFacts facts =
        look ? LookAtFile(tasks[task].input, recorded)
             : ConvertFile(tasks[task].input, tasks[task].output, recorded);
    TellParent(WorkerMessage::RESULT, EncodeResult(task, facts));
    if (look || !facts.otherFormat.empty()) // nothing written
      continue;
    if (ReadyReplacements() == Unwritten.size()) { // written as it went
      TellParent(WorkerMessage::PLACED, EncodeTasks({&task, 1}));
      continue;
    }
    Unwritten.push_back(task);
    if (Unwritten.size() >= group)
      WriteOut(recorded);
  }
  WriteOut(recorded);
  EndProcess(0);
}
