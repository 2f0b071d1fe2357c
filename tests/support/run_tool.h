// Runs the built d88cut as a separate process, the way a user would, and
// collects what it did.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

struct ToolRun {
    int status = -1;  // exit status; -1 when the process did not exit normally
    int signal = 0;   // the signal that ended it, when one did
    std::string out;  // standard output, lines ending in "\n" (see below)
    std::string err;  // standard error, likewise
    // The bytes exactly as written. A Windows d88cut writes CR LF line ends
    // to a redirected stream; runTool checks that every line feed there has
    // its carriage return and gives `out` and `err` with bare line feeds, so
    // that the same expectations hold on every platform. Elsewhere these
    // equal `out` and `err`.
    std::string rawOut;
    std::string rawErr;
};

// Environment changes for the tool's process: "NAME=value" sets a
// variable, a bare "NAME" removes it.
using Environment = std::vector<std::string>;

// The programs of the family, and the console layer's probe.
enum class Program { d88cut, d88info, d88conv, d88put, d88merge, consoleProbe };

// Where a program under test is: D88CUT_EXE, D88INFO_EXE, D88CONV_EXE,
// D88PUT_EXE, D88MERGE_EXE or CONSOLE_PROBE_EXE from the environment, else
// the one this build made ("" for one it did not make). D88CUT_LAUNCHER,
// when set, is a command put before any of them (such as wine for a .exe,
// or qemu for a cross build), but never before the system's own programs
// (/bin/sh, a bare name found on the PATH) nor before the launcher's own
// program, which a caller may name itself. A shell script that starts a
// program under test writes `$D88CUT_LAUNCHER "$0"`: the variable reaches
// the shell, and its words split there as here.
std::string programPath(Program program);

// True when a program under test is a Windows executable (its name ends in
// ".exe", any case), so that platform conventions of Windows apply to its
// output.
bool isWindowsProgram(Program program);

// The name d88info, d88conv and d88put give themselves in their usage
// lines: the path they were run by, or, for a Windows program, its own
// name without folder and ".exe" (Windows hands a program its whole path,
// which nobody typed).
std::string usageName(Program program);

// d88cut's: programPath(Program::d88cut).
std::string toolPath();

// True when the tool under test is a Windows executable (its name ends in
// ".exe"), so that platform conventions of Windows apply to its output.
bool toolIsWindowsExe();

// Runs the tool in `workingDir` with these arguments after the program
// name. With `noArguments` the process gets an empty argument vector, not
// even a program name.
ToolRun runTool(const std::string& workingDir, const std::vector<std::string>& arguments,
                bool noArguments = false, const Environment& environment = {});

// Where the tool's standard output or standard error goes.
enum class StreamTarget {
    captured,     // a file, read back into ToolRun::out or ::err
    full,         // /dev/full: every write fails with ENOSPC
    closed,       // no descriptor at all, as after `>&-`
    widowedPipe,  // a pipe whose reader has gone: every write fails with EPIPE
};

// runTool with the two output streams sent where asked.
ToolRun runToolWithStreams(const std::string& workingDir, const std::vector<std::string>& arguments,
                           StreamTarget out, StreamTarget err);

// The same for another executable of this build (given by its path).
ToolRun runProgramWithStreams(const std::string& program, const std::string& workingDir,
                              const std::vector<std::string>& arguments, StreamTarget out,
                              StreamTarget err);

// The same for another executable of this build (given by its path).
ToolRun runTool(const std::string& program, const std::string& workingDir,
                const std::vector<std::string>& arguments, bool noArguments = false,
                const Environment& environment = {});

// A run of the tool (as runTool, launcher and all) that goes on while the
// test acts on it: signals it, say. Killed and reaped if still running
// when it goes.
class StartedTool {
public:
    // `ignored`: signals the tool starts with ignored, as under nohup.
    StartedTool(const std::string& workingDir, const std::vector<std::string>& arguments,
                const Environment& environment, const std::vector<int>& ignored = {});
    // The same for another executable of this build (given by its path).
    StartedTool(const std::string& program, const std::string& workingDir,
                const std::vector<std::string>& arguments, const Environment& environment,
                const std::vector<int>& ignored = {});
    ~StartedTool();
    StartedTool(const StartedTool&) = delete;
    StartedTool& operator=(const StartedTool&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the end and collects what it did.
    ToolRun finish();

private:
    TempDir capture_;
    pid_t pid_ = -1;
    bool finished_ = false;
    bool launched_ = false;  // through D88CUT_LAUNCHER
};

// Which of the tool's output streams are the terminal; the others go to
// files, as in runTool.
enum class OnTerminal { both, outOnly, errOnly };

struct TerminalRun {
    int status = -1;
    std::string screen;  // every byte the terminal received, in order
    std::string out;     // standard output when it went to a file, as in ToolRun::out
    std::string err;     // standard error likewise
};

// Runs the tool with its standard input and the chosen output streams on a
// fresh pseudo-terminal, which passes bytes through untranslated (no LF to
// CR LF), and collects what reached the terminal.
TerminalRun runToolOnTerminal(const std::string& workingDir,
                              const std::vector<std::string>& arguments,
                              const Environment& environment, OnTerminal which);

// The same for another executable (given by its path), run through the
// launcher as runTool runs it.
TerminalRun runProgramOnTerminal(const std::string& program, const std::string& workingDir,
                                 const std::vector<std::string>& arguments,
                                 const Environment& environment, OnTerminal which);
