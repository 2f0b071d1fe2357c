// d88conv: converts raw 2D dumps to D88 files and D88 files of 2D disks to
// raw dumps, losing nothing (conv_command.h).
#include <string>
#include <vector>

#include "cli/cli.h"
#include "conv/conv_command.h"

namespace {

// The run takes every path as its text (cli.h): on Windows the UTF-16
// argument made UTF-8, which it opens and writes through the
// wide-character API, so that any name works whatever the code page.
template <typename Char>
int run(int argc, Char** argv) {
    cli::endRunOutOfMemory("d88conv");
    std::vector<std::string> arguments;
    for (const cli::Argument& argument : cli::argumentsOf(argc, argv)) {
        arguments.push_back(argument.text);
    }
    return convMain(cli::programName(argc, argv, "d88conv"), arguments);
}

}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) { return run(argc, argv); }
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
