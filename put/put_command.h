// d88put's command line: `d88put [-f] [--pad] [--dry-run] IMAGE OUT FILE...`
// reads IMAGE and the FILEs, plans the put (put_plan.h) and writes OUT by
// the family's safe replacement, or says why not.
#pragma once

#include <string>
#include <vector>

#include "cli/cli.h"

// One command-line argument (cli.h): its text, and on Windows its UTF-16
// path, which opens the file.
using PutArgument = cli::Argument;

// Runs d88put with the arguments after the program's name; `program` is
// the name it was invoked by, for messages. Returns the exit status, in
// order of severity (cli.h): 0 when every FILE was put, 1 for a usage
// error, an unreadable input or a refused file, 2 when OUT (kept or
// failed) or standard output was not written. Standard output and the
// output files' signal handling are set up here.
int runPut(const std::string& program, const std::vector<PutArgument>& arguments);
