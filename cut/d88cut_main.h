// d88cut's whole run, for its main function (cut/main.cpp) and for test
// programs that run it with a smaller copy limit.
#pragma once

#include "cli/run.h"

// Runs d88cut over its command line: exactly one argument, the path of the
// D88 file, as specified; returns its exit status. An input that cannot
// seek (a pipe) is copied up to the line's copy limit.
int runD88cut(const cli::CommandLine& line);
