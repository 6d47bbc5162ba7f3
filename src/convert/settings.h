// The few choices a mode makes once, before its first conversion: the
// dialog's are fixed, the command line's come from its options. Every
// conversion reads them; nothing changes them afterwards.
#pragma once

#include "output/output_filter.h"
#include "output/text_form.h"
#include "output/text_stream.h"

#include <string>

struct RunSettings {
  // What OutFile's bytes become on their way out: with filtered, the
  // character set's table and the line ends. The dialog writes them as
  // they are. A form that escapes its text writes its line ends itself,
  // CR LF with crlfLineEnds, else LF.
  bool filtered = false;
  OutputFilter filter;
  const OutputForm *form = &TEXT_FORM;
  bool crlfLineEnds = true;
  // Where the note files go: empty for named files in the current
  // directory, else a directory for unnamed ones, which nothing else can
  // see or meet and which vanish with the process, whatever ends it.
  std::string noteDirectory;
  bool keepInputTimes = false;      // each named output gets its input's times
  bool convertOtherFormats = false; // another format's file is converted
  bool keepExtension = false;       // an output folder's names keep extensions
  // The bytes that say a file is probably no document are counted: NUL
  // bytes in the running text, bytes after the end mark but 0x1A padding.
  bool countsStrayBytes = false;
  // Which long outputs have their writes made beside their conversion:
  // regular files; on the command line standard output too, which in the
  // dialog carries the screen; none in a batch, whose workers keep the
  // processors busy already.
  WritesBehind writesBehind = WritesBehind::NAMED_FILES;
};

extern RunSettings Settings;
