// Outputs that replace their name only when complete and on disk: written
// to an unnamed file in the name's directory (a fresh hidden name where
// the file system has no unnamed files), then put in place in one step.
// Whatever ends the process before that, nothing new is left behind.
// Each name is resolved once, by the kernel: the output's directory is
// held open, and the file is created, linked and renamed relative to it.
#pragma once

#include "platform/file_system.h"

#include <cstddef>
#include <string>

// Names below root are the program's own (a batch's output directory):
// there no symbolic link is followed, a link or anything else but a
// regular file where an output goes is refused, and missing folders are
// made. What stands under such a name is looked at only once the output
// is linked under it and the name is found taken. Set once by the mode.
void KeepOutputsUnder(const std::string &root);

// Opens the file that will replace name; a link elsewhere leads to the
// file that is replaced, and stays a link. A name that reaches no regular
// file (a device such as /dev/null, a FIFO, a terminal) is opened for
// writing as it is. A name of a descriptor the program holds (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N), or one that reaches the file of standard
// output or standard error, is written through that descriptor, at its
// position.
int OpenReplacementHandle(const std::string &name);

// True when the output just opened would replace the regular file open as
// handle, whose identity may be known. Of a name of the program's own this
// is known only as the output takes it: then the answer is false, and the
// output fails to take its name should it be the input's.
bool ReplacementReplaces(int handle, const FileIdentity &identity);

// True when the output just opened is written where it is (a device, a
// FIFO, a descriptor the program holds), not through a stand-in.
bool ReplacementWritesInPlace();

// True when an output under name, as it stands now, would be a regular
// file put in place under it: none stands there, or a regular file that is
// neither a descriptor the program holds nor the file of a standard
// stream. Symbolic links are followed as the output follows them.
bool OutputIsPutInPlace(const std::string &name);

// Gives up the output just opened: nothing new of it remains.
void AbandonReplacement();

// The output is complete and takes its name, replacing what stood there in
// one step, once it is on disk; the handle is closed. A replaced file's
// owner and group are kept where the user may set them, then its mode, the
// set-user-ID and set-group-ID bits only when owner and group were both
// kept; a new name gets 0666 less the umask. With grouping, the output
// waits among the ready ones instead.
void CommitReplacement(int handle, const std::string &name);

// Gives the new file that will replace the output the times; a file
// written in place or through a held descriptor keeps its own.
void KeepReplacementTimes(const FileTimes &times);

// Between these two calls every signal that can wait does, so that an
// output's taking its name is never cut half-way: a batch's worker holds
// them while it places a group and tells of it. Holds nest; only the
// outermost asks the kernel.
void HoldSignals();
void ReleaseSignals();

// From now on committed outputs wait, so that one sync serves many; with
// names, the directories they are placed in are kept, for their names to
// be synced too.
void GroupReplacements(bool names);

// How many committed outputs wait.
std::size_t ReadyReplacements();

// Writes the waiting outputs to disk, with one sync of each file system;
// where names are kept, that sync also takes the names of the outputs
// placed since they were last synced, as SyncPlacedNames does.
void SyncReadyReplacements();

// Puts the first waiting output, synced, in place under its name, and
// answers ""; or, where what stands under a name of the program's own
// keeps it out, leaves nothing of it and answers why ("is a symbolic link;
// not replaced", "is not a regular file; not replaced", "would replace an
// input").
std::string PlaceReadyReplacement();

// Writes to disk the directories that outputs were placed in since the last
// call, so that their names are on disk too: one sync of each file system.
void SyncPlacedNames();
