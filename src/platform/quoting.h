// File names in messages, quoted as coreutils quotes them (its shell-escape
// style), so that a name never puts a raw control byte or a byte that is
// not text in the user's locale on a terminal, and can be pasted back into
// a shell.
#pragma once

#include <string>
#include <string_view>

// The name as it is when the shell needs no quotes for it; else in single
// quotes ('a b'), in double quotes when it holds a single quote and nothing
// the shell treats specially inside them ("it's"), with each byte that is
// not printable in the locale as $'\n', $'\033' or $'\377' between the
// quoted parts.
std::string QuotedName(std::string_view name);

// QuotedName, always in quotes: 'abc', for a word inside a sentence.
std::string QuotedWord(std::string_view word);
