/*
 * Takes the command-line mode from the arguments to RunFiles, which does the work. Options that
 * only print something are answered and end the process before CheckOptions can object to the
 * others. The settings and the record files are then ready before any file is planned.
 */
#include "command_line/command_line.h"

#include "batch/run_records.h"
#include "command_line/command_options.h"
#include "command_line/command_usage.h"
#include "command_line/run_plan.h"
#include "command_line/run_settings.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/workers.h"

#include <string>
#include <string_view>

namespace {

std::string CharsetList() {
  std::string list;
  for (const std::string &name : SingleByteCharsets())
    list += name + "\n";
  return list;
}

[[noreturn]] void Print(std::string_view text) {
  WriteConsoleName(text);
  EndProcess(0);
}

} // namespace

void RunCommandLine(int argc, char **argv) {
  ReportFailuresAs(FailureStyle::UNIX_MESSAGE);
  KeepStandardStreamsTaken();
  CommandOptions options = ParseCommandOptions(argc, argv);
  if (options.help)
    Print(HelpText());
  if (options.version)
    Print(VERSION_TEXT);
  if (options.listEncodings)
    Print(CharsetList());
  CheckOptions(options);
  if (IsBatch(options))
    HoldStopSignals();
  SetUpSettings(options);
  // The log comes first, because opening the manifest compares it with the log.
  if (options.logGiven)
    OpenRunLog(options.log, options.dryRun, options.outputDirectory);
  if (options.manifestGiven)
    OpenRunManifest(options.manifest, options.dryRun, options.outputDirectory);
  RunFiles(options);
}
