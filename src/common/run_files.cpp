/*
 * Defines the run's shared names and streams, which start with nothing open.
 */
#include "common/run_files.h"

std::string InName;
std::string OutName;
TextStream InFile;
TextStream OutFile;
