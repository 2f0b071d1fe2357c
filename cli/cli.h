// The shell that d88info, d88conv and d88put (and d88merge) share, written
// once: each program declares what it is (Program) and its options in a
// table (Option), and one parser reads the command line by it and makes
// the usage line and the help from it; "--", -h/--help and --version are
// the parser's. Every message is said here, in the family's one voice
// ("PROGRAM: cannot open PATH: REASON"), each path shown by the family's
// one rule (words/words.h formatReadablePath), so that no caller escapes
// a path by hand.
//
//   int runD88xxx(const cli::CommandLine& line) {
//       cli::Shell shell(kProgram, line);
//       Options options;
//       std::vector<std::string> operands;
//       int status = cli::kExitSuccess;
//       if (!shell.parse({cli::flag('f', "force", &options.force, "...")}, operands, status)) {
//           return shell.finish(status);
//       }
//       ...
//       return shell.finish(status);
//   }
//
// Every text is UTF-8 on its way out; arguments are bytes (cli/run.h).
// d88cut, which takes no options and allocates nothing, keeps its own
// specified command line over cli/run.h alone.
#pragma once

#include <string>
#include <vector>

#include "cli/run.h"
#include "image/d88_image.h"
#include "output/output_policy.h"

namespace cli {

// What a program is, for its usage line, its help and its messages.
struct Program {
    const char* name;         // "d88conv": begins every message, and --version's line
    const char* forms;        // the operands of each form of its command line, a line
                              // each: "IN OUT\n-o DIR FILE..."
    const char* about;        // the help's text above the options
    const char* operandsAre;  // what every argument after "--" is: "a file"
    const char* statuses;     // the help's text below the options: its exit statuses
};

// One option of a program's table.
struct Option {
    char shortName = '\0';           // 'f' for -f; '\0' for none
    const char* longName = nullptr;  // "force" for --force; nullptr for none
    const char* value = nullptr;     // for an option that takes a value, its name ("DIR")
    const char* valueIs = nullptr;   // and what it is, for "-o needs a folder"
    const char* help = "";           // its lines in the help, "\n" between them
    // Options of one group (not 0) exclude each other: shown "[--json |
    // --svg]" in the usage line, and two of them given are a usage error.
    int group = 0;
    // Shown in the program's forms (d88conv's -o DIR) rather than in
    // brackets before them.
    bool inForms = false;
    bool* given = nullptr;        // set true when the option is given
    std::string* text = nullptr;  // takes the value, the last one given

    Option inGroup(int number) const;
    Option shownInForms() const;
};

// An option that takes no value: sets *given.
Option flag(char shortName, const char* longName, bool* given, const char* help);
// An option that takes the next argument as its value ("-o DIR"): sets
// *given and *text.
Option valued(char shortName, const char* longName, const char* value, const char* valueIs,
              bool* given, std::string* text, const char* help);

// A program's shell for one run.
class Shell {
public:
    // Starts the run (cli::start with the program's name), and from here on
    // memory refused (where operator new would throw std::bad_alloc) ends it
    // at once: the temporary output being written removed
    // (abandonOutputFilesNow), standard output flushed, "NAME: out of
    // memory" on standard error and kExitWriteFailed. It never unwinds, so
    // that a destructor that needs memory cannot turn the failure into an
    // abort. Takes no memory itself; `program` and `line` must outlive it.
    Shell(const Program& program, const CommandLine& line);

    // Reads the arguments by `options`, in order: each option sets what it
    // points to; each operand (after "--" every argument; before it "-"
    // alone and any that does not begin with '-') goes into `operands`.
    // False when the run is over, with `status` set: -h or --help (the
    // usage and the help), --version ("NAME VERSION") answered on standard
    // output, 0; a usage error said (an unknown option, a value missing,
    // two options of one group), 1.
    bool parse(const std::vector<Option>& options, std::vector<std::string>& operands, int& status);

    // A usage error: "NAME: WHY" (where `why` is not empty) and the usage
    // text on standard error. Returns kExitRefused.
    int usageError(const std::string& why) const;

    // The usage text, a line for each form: "Usage: NAME [-f] IN OUT\n".
    // NAME is the program as invoked (shown as a path is), on Windows
    // without its folder and ".exe"; the program's own where none was given.
    std::string usage() const;
    // The help: usage, about, the options' lines, the statuses.
    std::string help() const;

    // cli::finish.
    int finish(int status) const { return cli::finish(status); }

private:
    const Program& program_;
    const CommandLine& line_;
    std::vector<Option> options_;
};

// The format of the files a program reads, where their bytes cannot tell:
// `--format d88|2d`, the same row in every program's table, for every input
// of the run. Without it the reader decides by the bytes, the name a hint.
Option formatOption(bool* given, std::string* text);
// The reader's Format for the option: byContent when it was not given, d88
// or raw2d for "d88" or "2d" in any case; false for any other value, which
// the caller answers with formatError as a usage error.
bool readerFormat(bool given, const std::string& text, D88Image::Format& format);
// "--format TEXT: the format must be d88 or 2d".
std::string formatError(const std::string& text);
// Says once, for a file the reader has open, which format it took where
// that is not the one its name suggests: "NAME: PATH: read as a raw 2D dump
// (by its bytes, not by its name)" (words/read_as.h), a note that
// changes no status. Nothing where the name's format was taken, nor where
// --format named it (the user said so).
void sayFormatTaken(const std::string& path, const D88Image& reader);

// The last part of a path, after its last separator: the file's own name.
// A separator is '/' and, on Windows, '\' and ':' (the drive of "C:NAME").
std::string baseName(const std::string& path);
bool isPathSeparator(char c);

// Whether a name ends in ".d88" (any case), the ending of a D88 file.
bool hasD88Ending(const std::string& name);

// UTF-8 text to standard output and to standard error, through the console
// layer. A failed write of standard output is kept for finish.
void writeOut(const std::string& text);
void writeErr(const std::string& text);

// The family's voice on standard error, each line beginning with the
// program's name (cli::programName) and every PATH shown by the family's
// rule:
void complain(const std::string& text);                                // NAME: TEXT
void complainAbout(const std::string& path, const std::string& text);  // NAME: PATH: TEXT
// An input that did not open, one that opened but could not be read, an
// output whose write failed, a folder no output can be made in.
void cannotOpen(const std::string& path, const std::string& reason);   // cannot open PATH: REASON
void cannotRead(const std::string& path, const std::string& reason);   // cannot read PATH: REASON
void cannotWrite(const std::string& path, const std::string& reason);  // cannot write PATH: REASON
void cannotWriteInto(const std::string& folder, const std::string& reason);
// An output the output policy keeps: "NAME: PATH: not written: REASON",
// with REASON as refusalText words it.
void notWritten(const std::string& path, OutputRefusal refusal);

// Why an output is not written, in the words every program uses: "it
// exists (-f replaces it)", "it is one of the input files", ...; "" for
// none.
std::string refusalText(OutputRefusal refusal);

}  // namespace cli
