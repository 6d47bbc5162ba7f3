// Small helpers for the screens' layout.
#pragma once

#include <string_view>

// Writes count empty lines.
void WriteEmptyLines(int count);

// Writes a program text after indent spaces and ends the line.
void WriteIndentedLine(int indent, std::string_view cp437);
