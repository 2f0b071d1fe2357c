// d88put's command line: `d88put [-f] [--pad] [--dry-run] IMAGE OUT FILE...`
// reads IMAGE and the FILEs, plans the put (put_plan.h) and writes OUT by
// the family's safe replacement, or says why not.
#pragma once

#include <string>
#include <vector>

// One command-line argument: its text, for options and for showing the
// path in messages, and what opens it. On Windows the text is the UTF-16
// argument made UTF-8 and the file is opened by the UTF-16 path itself;
// elsewhere the text is the argument's bytes as given, which open the file.
struct PutArgument {
    std::string text;
#if defined(_WIN32)
    const wchar_t* wide = nullptr;
#endif
};

// Exit statuses, in order of severity.
constexpr int kPutSuccess = 0;
constexpr int kPutRefused = 1;      // a usage error, an unreadable input, a refused file
constexpr int kPutWriteFailed = 2;  // OUT (kept or failed) or standard output not written

// Runs d88put with the arguments after the program's name; `program` is
// the name it was invoked by, for messages. Returns the exit status.
// Standard output and the output files' signal handling are set up here.
int runPut(const std::string& program, const std::vector<PutArgument>& arguments);
