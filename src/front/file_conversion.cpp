#include "front/file_conversion.h"

#include "common/output_filter.h"
#include "convert/conversion.h"
#include "platform/failure.h"
#include "platform/quoting.h"

#include <string>

namespace {

bool NamesAreOneFile() { return !InName.empty() && InName == OutName; }

void ReportUndefinedBytes() {
  unsigned long long count = OutFilter.undefinedSeen;
  if (count == 0)
    return;
  WarnUser(ShownInputName(InName) + ": " + std::to_string(count) +
           (count == 1 ? " byte" : " bytes") + " not defined in " +
           QuotedName(OutFilter.charset) + " became U+FFFD");
}

} // namespace

void ConvertFile(const std::string &input, const std::string &output) {
  StartConversionAfresh();
  ReportFailuresOf(ShownInputName(input));
  BindStream(InFile, InName = input);
  BindStream(OutFile, OutName = output);
  OutFile.filtered = OutFilter.mapsCharset || OutFilter.joinsLineEnds;
  OutFile.replacing = !OutName.empty();
  if (NamesAreOneFile() || !OpenRunFiles())
    FailWithMessage(ShownInputName(InName), "input file is output file");
  ConvertRunFiles();
  ReportUndefinedBytes();
}

std::string ShownInputName(const std::string &input) {
  return input.empty() ? "standard input" : QuotedName(input);
}
