// d88merge: merges copies of the set's disks into one sound disk each
// (merge_command.h).
#include "cli/cli.h"
#include "merge/merge_command.h"

#if defined(_WIN32)
// Windows hands the command line over in UTF-16 (cli.h).
int wmain(int argc, wchar_t** argv) {
    cli::endRunOutOfMemory("d88merge");
    return runMerge(cli::programName(argc, argv, "d88merge"), cli::argumentsOf(argc, argv));
}
#else
int main(int argc, char** argv) {
    cli::endRunOutOfMemory("d88merge");
    return runMerge(cli::programName(argc, argv, "d88merge"), cli::argumentsOf(argc, argv));
}
#endif
