// d88put's command line: `d88put [-f] [--pad] [--dry-run] IMAGE OUT FILE...`
// reads IMAGE and the FILEs, plans the put (put_plan.h) and writes OUT by
// the family's safe replacement, or says why not.
#pragma once

#include "cli/run.h"

// Runs d88put over its command line (cli/run.h) and returns its exit
// status, in order of severity: 0 when every FILE was put, 1 for a usage
// error, an unreadable input or a refused file, 2 when OUT (kept or
// failed) or standard output was not written. Standard output is closed at
// its end.
int runD88put(const cli::CommandLine& line);
