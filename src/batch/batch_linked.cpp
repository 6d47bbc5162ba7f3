#include "batch/batch_parent.h"

#include "platform/file_system.h"

// Outputs in place whose names wait for a sync: their folders and their
// records' lines, held until the names are on disk.

// The output is in place, its name not yet on disk.
void AddLinked(Linked &linked, const std::string &output) {
  if (linked.names.empty() ||
      DirectoryPartOf(linked.names.back()) != DirectoryPartOf(output))
    linked.names.push_back(output);
}

namespace {

// The outputs linked by workers let go, as they wrote out what they held,
// and by workers that ended before those names were on disk. The parent
// puts them there and records them: those of the workers let go at the
// end of the run with one sync, once no worker holds a task, where each
// would have made its own.
std::vector<Linked> LeftLinked;

} // namespace

void SyncLeftLinked() {
  std::vector<std::string_view> names;
  for (const Linked &linked : LeftLinked)
    names.insert(names.end(), linked.names.begin(), linked.names.end());
  SyncFileSystemsOf(names);
  for (Linked &linked : LeftLinked)
    ReleaseRecords(linked.records);
  LeftLinked.clear();
}

void Leave(Linked &linked) {
  if (!linked.names.empty())
    LeftLinked.push_back(std::move(linked));
  linked = {};
}

void SyncOnceNoTaskIsHeld() {
  if (AnyTaskHeld())
    return;
  for (auto &[worker, load] : Workers)
    if (load.ended)
      Leave(load.linked);
  if (!LeftLinked.empty())
    SyncLeftLinked();
}
