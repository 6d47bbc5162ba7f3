// The shell's way in: verbascii [OPTION]... FILE...
#pragma once

// Runs the command-line mode and ends the process: 0 when every FILE was
// converted or skipped, 1 when one failed, 2 for a usage error, 128+N when
// signal N stopped it. Never shows the title screen or a prompt, and reads
// standard input only where "-" or "--files0-from=-" names it.
[[noreturn]] void RunCommandLine(int argc, char **argv);
