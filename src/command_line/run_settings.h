// The command line's settings, made once from its options before the first
// conversion.
#pragma once

#include "command_line/command_options.h"

// Sets the program-wide Settings: the filter of the character set and the
// line ends, the form, the dates kept, other formats converted, unnamed
// note files in $TMPDIR; and, for -d, the output directory as the
// program's own. A character set that cannot be mapped a byte at a time,
// or that iconv does not know, is a usage error.
void SetUpSettings(const CommandOptions &options);
