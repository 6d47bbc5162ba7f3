// Outputs that replace their name only when complete and on disk: written
// to an unnamed file in the name's directory (a fresh hidden name where
// the file system has no unnamed files), then put in place in one step.
// Whatever ends the process before that, nothing new is left behind.
#pragma once

#include <string>

// Opens the file that will replace name. A name that reaches no regular
// file (a device such as /dev/null, a FIFO, a terminal) is opened for
// writing as it is instead.
int OpenReplacementHandle(const std::string &name);

// The output is complete: it gets the mode of the file it replaces (0666
// less the umask for a new name) and takes its name, replacing what stood
// there in one step, once it is on disk; the handle is closed. With
// grouping, it waits among the ready ones instead.
void CommitReplacement(int handle, const std::string &name);

// From now on committed outputs wait, so that one sync serves many.
void GroupReplacements();

// How many committed outputs wait.
std::size_t ReadyReplacements();

// Writes the waiting outputs to disk, with one sync of each file system.
void SyncReadyReplacements();

// Puts the first waiting output, synced, in place under its name.
void PlaceReadyReplacement();

// Deletes the named stand-ins of outputs not yet in place; for the failure
// path, which must leave nothing new behind.
void RemoveUnfinishedReplacements();
