// The run of every program of the family, d88cut's included: one entry
// from main, one start and one end.
//
//   int main(int argc, char** argv) { return cli::enter(argc, argv, runD88info); }
//
// (wmain on Windows) hands a program's run its command line; the run calls
// start first and returns through finish. Nothing here allocates or
// throws: d88cut runs on it.
#pragma once

#include <cstdint>

#include "image/block_input.h"

namespace cli {

// Exit statuses, in order of severity: a run's status is the highest met.
constexpr int kExitSuccess = 0;
constexpr int kExitRefused = 1;      // a usage error, an input refused or unreadable
constexpr int kExitWriteFailed = 2;  // an output, standard output among them, not written

// What a run is given. Every argument is bytes: the system's own on POSIX,
// WTF-8 on Windows (platform/files.h), the one form of a path that every
// program opens, writes and shows.
struct CommandLine {
    const char* invokedAs = "";  // main's argument 0, "" where the system gave none
    int count = 0;               // the arguments after it
    const char* const* arguments = nullptr;
    // The most bytes of input that cannot seek (a pipe) a run copies
    // before it reads them; a test program sets a smaller one.
    std::int64_t copyLimit = BlockInput::kDefaultCopyLimit;
};

using Run = int (*)(const CommandLine& line);

// main's whole body: the arguments as a CommandLine, then `run`, whose
// status it returns.
int enter(int argc, char** argv, Run run, std::int64_t copyLimit = BlockInput::kDefaultCopyLimit);
#if defined(_WIN32)
// The same from wmain's UTF-16 arguments, each made WTF-8.
int enter(int argc, wchar_t** argv, Run run,
          std::int64_t copyLimit = BlockInput::kDefaultCopyLimit);
#endif

// Called first in a run, before anything is written: starts the console
// layer (consoleStart); on POSIX ignores SIGPIPE, so that a reader of
// standard output that has gone away (`d88info x | head -1`) is a failed
// write like any other, reported with its status instead of the program
// dying of the signal; then sets up the output layer's handling of the
// signals that end a program (prepareOutputFiles), which leaves SIGPIPE
// ignored. `name` ("d88conv") begins every message of the run and names
// its temporaries; kept as a pointer, so a string literal.
void start(const char* name);

// The name given to start ("" before it).
const char* programName();

// The end of a run, whose standard output is one of its outputs: closes it
// (consoleCloseOutput) and returns `status`, or, where any of its text was
// lost, says "NAME: cannot write standard output: REASON" on standard
// error and returns kExitWriteFailed.
int finish(int status);

}  // namespace cli
