// Runs the built d88cut as a separate process, the way a user would, and
// collects what it did.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
    int status = -1;  // exit status; -1 when the process did not exit normally
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error, byte for byte
};

// The executable under test: D88CUT_EXE from the environment, else the one
// this build made. D88CUT_LAUNCHER, when set, is a command put before it.
std::string toolPath();

// Runs the tool in `workingDir` with these arguments after the program
// name. With `noArguments` the process gets an empty argument vector, not
// even a program name.
ToolRun runTool(const std::string& workingDir, const std::vector<std::string>& arguments,
                bool noArguments = false);

// The same for another executable of this build (given by its path).
ToolRun runTool(const std::string& program, const std::string& workingDir,
                const std::vector<std::string>& arguments, bool noArguments = false);
