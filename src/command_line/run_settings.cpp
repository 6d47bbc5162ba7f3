#include "command_line/run_settings.h"

#include "convert/settings.h"
#include "platform/charset.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/quoting.h"
#include "platform/replacement.h"

// A character set of more than one byte per character cannot be mapped a
// byte at a time; "" would be iconv's name for the locale's own.
void SetUpSettings(const CommandOptions &options) {
  const std::string &charset = options.charset;
  if (charset.empty())
    FailUsage("option -e needs a character set, not ''");
  // iconv answers alike for a set it does not know and for one whose
  // module it could not map for lack of memory; its list tells them apart.
  if (!SetFilterCharset(Settings.filter, charset)) {
    if (IconvListsCharset(charset))
      FailOutOfMemory();
    FailUsage("unknown character set " + QuotedWord(charset));
  }
  if (Settings.filter.mapsCharset && !IsSingleByteCharset(charset))
    FailUsage(QuotedWord(charset) +
              " is not a character set of one byte per character");
  Settings.form = options.form;
  Settings.crlfLineEnds = options.crlfLineEnds;
  Settings.filter.joinsLineEnds =
      !options.crlfLineEnds && Settings.form->escape == nullptr;
  Settings.filtered =
      Settings.filter.mapsCharset || Settings.filter.joinsLineEnds;
  Settings.keepInputTimes = options.keepDate;
  Settings.convertOtherFormats = options.force;
  Settings.keepExtension = options.keepExtension;
  Settings.countsStrayBytes = true;
  Settings.writesBehind = options.outputDirectory.empty()
                              ? WritesBehind::STANDARD_OUTPUT_TOO
                              : WritesBehind::NONE;
  Settings.noteDirectory = TemporaryDirectory();
  ReportNoteFilesIn(Settings.noteDirectory);
  if (!options.outputDirectory.empty())
    KeepOutputsUnder(options.outputDirectory);
}
