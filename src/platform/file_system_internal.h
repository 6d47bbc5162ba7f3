// What the file-system code and the replacement outputs share.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

// open(), EINTR retried, always close-on-exec.
int OpenRetrying(const char *path, int flags, mode_t mode = 0);

// Writes the file system of the folder (a path from at) to disk, names
// included: by a sync of that one where the folder opens for reading,
// else, where it may only be written and searched, by a sync of all. False
// where the folder does not open for another reason (errno says which); a
// failed sync ends the run with a write error on the name shown.
bool SyncFileSystemOfFolder(int at, const char *folder,
                            const std::string &shownName);

// True for the errors of a file system or kernel without unnamed files.
bool LacksUnnamedFiles(int errnum);

// Creates a fresh hidden name in the directory, mode 0600, and sets name.
int CreateFreshName(const std::string &directory, std::string &name);
