// The command-line habits that d88info, d88put and d88conv share, written
// once: the arguments and the program's name as main receives them, the
// folders of a path, text to standard output and standard error, the form
// of a message, --help and --version, the usage error, and the end of a
// run whose standard output may have been lost.
// d88cut, which takes no options and allocates nothing, has its own.
//
// Every text is UTF-8 on its way out. On Windows the arguments, which come
// as UTF-16, are made WTF-8 (platform/files.h): the one form of a path that
// every program opens, writes and shows.
#pragma once

#include <string>
#include <vector>

#include "output/output_policy.h"

class D88Image;
struct OpenFailure;

namespace cli {

// Exit statuses, in order of severity: a run's status is the highest met.
constexpr int kExitSuccess = 0;
constexpr int kExitRefused = 1;      // a usage error, an input refused or unreadable
constexpr int kExitWriteFailed = 2;  // an output, standard output among them, not written

// One command-line argument: the system's bytes on POSIX, WTF-8 on
// Windows; as an option, or as a path that opens the file it names.
struct Argument {
    std::string text;
};

// The arguments after the program's name, from main's.
std::vector<Argument> argumentsOf(int argc, char** argv);

// The name the program was invoked by, from main's arguments, or
// `fallback` ("d88put") where the system gave none: an empty argument
// vector reaches some systems as one empty name.
std::string programName(int argc, char** argv, const char* fallback);

#if defined(_WIN32)
// The same from wmain's UTF-16 arguments, each made WTF-8.
std::vector<Argument> argumentsOf(int argc, wchar_t** argv);
std::string programName(int argc, wchar_t** argv, const char* fallback);
#endif

// Whether a character ends a folder's name in a path: '/' and, on Windows,
// '\' and ':' (the drive of "C:NAME") too.
bool isPathSeparator(char c);

// The last part of a path, after its last separator: the file's own name.
std::string baseName(const std::string& path);

// Whether a name ends in ".d88" (any case), the ending of a D88 file.
bool hasD88Ending(const std::string& name);

// Opens the file an argument names with the reader (D88Image::open).
[[nodiscard]] bool openImage(D88Image& image, const Argument& file, OpenFailure* why);

// Whether an argument names the reader's open file, by any name or hard
// link (D88Image::namesOpenFile).
bool namesOpenFile(const D88Image& image, const Argument& name);

// Called first in a run, before anything is written: starts the console
// layer (consoleStart) and, on POSIX, ignores SIGPIPE, so that a reader of
// standard output that has gone away (`d88info x | head -1`) is a failed
// write like any other, reported with its status instead of the program
// dying of the signal. Before prepareOutputFiles, which then leaves
// SIGPIPE ignored.
void start();

// UTF-8 text to standard output and to standard error, through the console
// layer. A failed write of standard output is kept for finish.
void writeOut(const std::string& text);
void writeErr(const std::string& text);

// An argument that is an operand (a path), not an option: after "--"
// (`optionsEnded`) every one, before it "-" alone and any that does not
// begin with '-'.
bool isOperand(const std::string& text, bool optionsEnded);

// True for the options every program answers alike, after which its run
// ends with status 0: --help and -h write `usage` and `help`, --version
// "NAME VERSION" (the project's version), all to standard output. False,
// writing nothing, for any other option.
bool answered(const std::string& option, const std::string& usage, const char* help,
              const char* name);

// A message on standard error as every program of the family writes one:
// "NAME: TEXT" and a line feed.
void complain(const std::string& name, const std::string& text);

// Why an output of program `name` is not written, as every program of the
// family says it after "PATH: not written: ": "it exists (-f replaces it)",
// "it is one of the input files", ...; "" for none.
std::string refusalText(OutputRefusal refusal, const std::string& name);

// "NAME: PATH: not written: REASON", the path shown by the family's rule.
void notWritten(const std::string& name, const std::string& path, OutputRefusal refusal);

// A usage error: "NAME: WHY" (where `why` is not empty) and the usage text
// on standard error. Returns kExitRefused.
int usageError(const std::string& name, const std::string& why, const std::string& usage);

// The end of a run whose standard output is one of its outputs: closes it
// (consoleCloseOutput) and returns `status`, or, where any of its text was
// lost, says "NAME: cannot write standard output: REASON" on standard
// error and returns kExitWriteFailed.
int finish(const char* name, int status);

// Called first in main: where memory is refused from then on (where
// operator new would throw std::bad_alloc), the program ends at once, with
// the temporary output being written removed (abandonOutputFilesNow),
// standard output flushed, "NAME: out of memory" on standard error and
// kExitWriteFailed. It never unwinds, so that a destructor that needs
// memory (a JSON tree's does) cannot turn the failure into an abort.
// `name` is kept as a pointer: a string literal.
void endRunOutOfMemory(const char* name);

}  // namespace cli
