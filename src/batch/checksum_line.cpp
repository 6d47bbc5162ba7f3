/*
 * Builds the line in one pass over the name, escaping bytes as it goes.
 */
#include "batch/checksum_line.h"

std::string ChecksumLine(std::string_view hex, std::string_view name) {
  std::string escaped;
  for (char byte : name)
    escaped += byte == '\\'   ? "\\\\"
               : byte == '\n' ? "\\n"
               : byte == '\r' ? "\\r"
                              : std::string(1, byte);
  // Each escape adds one byte, so a longer result means one happened: a, LF, b grows from 3 to 4.
  bool marked = escaped.size() != name.size();
  return (marked ? "\\" : "") + std::string(hex) + "  " + escaped + "\n";
}
