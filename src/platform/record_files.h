// Files a batch appends its records to, a line for each file (the log):
// opened without ever waiting, and holding whole lines only.
#pragma once

#include "platform/file_system.h"

#include <string>
#include <string_view>

struct RecordFile {
  std::string name; // as given; "-" is standard output
  int handle = -1;
  bool regular = false; // a regular file: a torn line can be cut off again
  bool created = false; // made by this run, and removed should it fail
  FileIdentity identity;
  int folder = -1; // while it is made and not yet kept: its directory
  // In a folder of the output directory that the run makes: opened once it
  // is made, and until then known by its name resolved.
  bool waitsForFolder = false;
  std::string resolvedName;
};

// Opens the file for appending, creating it (mode 0666 less the umask) when
// it is missing, so that each line lands whole at its end, whoever else
// appends; "-" is standard output. The open never waits: a FIFO that no
// process reads is refused. A file made here is removed again by a failure
// or a usage error until KeepRecordFile. Any failure ends the run.
RecordFile OpenRecordFile(const std::string &name);

// The record file is the run's to keep: a failure no longer removes it.
void KeepRecordFile(RecordFile &file);

// Appends the line, or lines. A regular file gets them a page of the
// file at a time: each write ends with the line that crosses into the
// next page, so that a kill can tear no line but that one; when the disk
// is full (or any write fails) the part of a line written is cut off
// again, so that the file ends with the last whole line that fitted, the
// failure is reported once
// as "verbascii: NAME: reason", and the answer is false. Anything else (a FIFO,
// a pipe, a terminal) is written as it has room, while a stop signal is still
// heard: the answer is false when one came first, and StopSignalReceived tells
// which. A reader that has gone ends the run quietly, as for standard output.
bool AppendRecordLine(const RecordFile &file, std::string_view line);
