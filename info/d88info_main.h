// d88info's whole run, for its main function (info/main.cpp) and for test
// programs that run it with a smaller copy limit.
#pragma once

#include "cli/run.h"

// Runs d88info over its command line and returns its exit status. An
// input that cannot seek (a pipe) is copied up to the line's copy limit.
int runD88info(const cli::CommandLine& line);
